#!/usr/bin/env python3
"""A tunnel client that floods its output: a start line, then one of

  FLOOD_MODE=rate   FLOOD_RATE numbered lines a second for FLOOD_SECONDS
                    seconds, paced every 10 ms (the default);
  FLOOD_MODE=lines  FLOOD_BYTES bytes of numbered 64-byte lines, as fast as
                    the pipe takes them;
  FLOOD_MODE=nolf   FLOOD_BYTES bytes without a line feed: numbered 64-byte
                    records ("r" and ten digits, then dots), as fast as the
                    pipe takes them;

then it waits to be stopped (without line feeds, with its output pipe let
go, so that the last piece goes out). When FLOOD_REPORT names a file, the number of
lines (records) written and the seconds from the first to the last go there.
The launcher starts it with "-u <token> -p <id>"."""
import os
import signal
import sys
import time

# The launcher also asks the installed client for its version ("-v"): that
# run answers as a client does and ends, or its flood would be read whole
# into the launcher's memory before the benchmark's own flood begins.
if sys.argv[1:] == ["-v"]:
    print("0.51.3")
    sys.exit(0)

mode = os.environ.get("FLOOD_MODE", "rate")
rate = int(os.environ.get("FLOOD_RATE", "20000"))
seconds = float(os.environ.get("FLOOD_SECONDS", "30"))
size = int(os.environ.get("FLOOD_BYTES", "0"))
out = sys.stdout.buffer
out.write(b"\x1b[1;32m[I]\x1b[0m [control.go:180] [flood] start proxy success\n")
out.flush()
time.sleep(float(os.environ.get("FLOOD_DELAY", "1")))


def numbered_line(k, total):
    line = b"\x1b[1;34m[I]\x1b[0m [flood] line %d of %d " % (k, total)
    return line + b"." * (63 - len(line)) + b"\n"


start = time.monotonic()
sent = 0
if mode == "rate":
    total = int(rate * seconds)
    per_tick = max(1, rate // 100)
    while sent < total:
        due = start + sent / rate
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        n = min(per_tick, total - sent)
        out.write(b"".join(b"\x1b[1;34m[I]\x1b[0m [proxy.go:204] [flood] line %d of %d\n" % (k, total)
                           for k in range(sent, sent + n)))
        out.flush()
        sent += n
else:
    total = size // 64
    step = 1024
    while sent < total:
        n = min(step, total - sent)
        if mode == "lines":
            out.write(b"".join(numbered_line(k, total) for k in range(sent, sent + n)))
        else:
            out.write(b"".join(b"r%010d" % k + b"." * 53 for k in range(sent, sent + n)))
        sent += n
    out.flush()
    if mode == "nolf":
        # The last piece of a line without a line feed goes out when the
        # output ends. Closing sys.stdout leaves descriptor 1 open (Python
        # never closes its standard streams' descriptors): the pipe is let go
        # by putting /dev/null in its place.
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.close(quiet)
if os.environ.get("FLOOD_REPORT"):
    with open(os.environ["FLOOD_REPORT"], "w") as f:
        f.write(f"{sent} {time.monotonic() - start}\n")
while True:
    signal.pause()
