#!/usr/bin/env python3
"""A tunnel client that floods its output: a start line, then FLOOD_RATE
numbered lines a second for FLOOD_SECONDS seconds, paced every 10 ms, then
it waits to be stopped. When FLOOD_REPORT names a file, the number of lines
written and the seconds from the first to the last go there. The launcher
starts it with "-u <token> -p <id>"."""
import os
import signal
import sys
import time

rate = int(os.environ.get("FLOOD_RATE", "20000"))
seconds = float(os.environ.get("FLOOD_SECONDS", "30"))
out = sys.stdout.buffer
out.write(b"\x1b[1;32m[I]\x1b[0m [control.go:180] [flood] start proxy success\n")
out.flush()
time.sleep(float(os.environ.get("FLOOD_DELAY", "1")))

total = int(rate * seconds)
per_tick = max(1, rate // 100)
start = time.monotonic()
sent = 0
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
if os.environ.get("FLOOD_REPORT"):
    with open(os.environ["FLOOD_REPORT"], "w") as f:
        f.write(f"{sent} {time.monotonic() - start}\n")
while True:
    signal.pause()
