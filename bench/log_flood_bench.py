#!/usr/bin/env python3
"""A flooding tunnel client in the real launcher with the log view open.

One of three floods (see log_flood_client.py):
  --mode rate   RATE numbered lines a second for SECONDS seconds (20,000
                and 30 unless given);
  --mode lines  MB megabytes of numbered 64-byte lines, as fast as the
                launcher takes them;
  --mode nolf   MB megabytes without a line feed (numbered 64-byte records),
                which reach the page as capped lines of 64 KiB.
The page counts the lines that reach it, in order (which are missing, which
came out of order), clicks the view's follow switch every 200 ms and times
each answer (from the moment the click was due until its change is on
screen), and times native commands through the launcher's main thread: one
after each click and one every 100 ms on their own. From outside, the
resident memory of the launcher and of its web processes is sampled: before
the flood (the baseline of this run), at its peak, and 10 s after it. The
click and command probes run before the flood too, as the baseline of the
answers. Once the flood is over, the view must show its last line (when the
clicks left it not following, once it follows again).

It prints each goal beside its figure, as a ratio to the baseline and as
absolute figures, and whether it was met: every line at the page and in
order, growth of launcher plus web processes under 150 MB, back within
30 MB of the baseline 10 s after, the slowest click and the slowest native
command answered within 100 ms, and for `rate` the page taking lines as fast
as they are written. It fails (exit 1) on a miss of a goal that is not a
timing: lines lost or out of order, memory growth during the flood; and when
the page script does not finish. Timings are reported only.

  log_flood_bench.py <pelmora_dkz> [--mode rate|lines|nolf] [--rate N] [--seconds S] [--mb M]
                     [--quick-seconds S] [--quick-mb M]
  (--quick-* give a smaller flood unless PELMORA_BENCH_FULL=1 is set)
  (the older form `log_flood_bench.py <pelmora_dkz> RATE SECONDS` is a rate flood)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from launcher_run import launcher_env, new_home  # noqa: E402
from proc_stats import descendants, rss_kb  # noqa: E402


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("old_rate", nargs="?", type=int)
    parser.add_argument("old_seconds", nargs="?", type=float)
    parser.add_argument("--mode", choices=["rate", "lines", "nolf"], default="rate")
    parser.add_argument("--rate", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--mb", type=float, default=100)
    # The smaller flood of a quick run (ctest's default); PELMORA_BENCH_FULL=1
    # runs the full one.
    parser.add_argument("--quick-seconds", type=float)
    parser.add_argument("--quick-mb", type=float)
    args = parser.parse_args()
    if os.environ.get("PELMORA_BENCH_FULL", "") not in ("", "0"):
        args.quick_seconds = args.quick_mb = None
    if args.quick_seconds is not None:
        args.seconds = args.quick_seconds
    if args.quick_mb is not None:
        args.mb = args.quick_mb
    if args.old_rate is not None:
        args.rate = args.old_rate
    if args.old_seconds is not None:
        args.seconds = args.old_seconds
    return args


ARGS = arguments()
EXE = os.path.abspath(ARGS.exe)
MODE = ARGS.mode
RATE, SECONDS = ARGS.rate, ARGS.seconds
BYTES = int(ARGS.mb * 1000 * 1000)
IDENTIFIER = "com.pm-dkz.app"
CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "log_flood_client.py")
AFTER_S = 10

PAGE_SCRIPT = r"""
const P = window.__PELMORA__;
const TOTAL = %TOTAL%, ID = '7001', MODE = '%MODE%';
const dir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' });
const sleep = ms => new Promise(r => setTimeout(r, ms));
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
const signal = text => P.invoke('plugin:fs|write_text_file', { path: dir + '/bench-phase', data: text });
const waitFor = async name => { while (!(await P.invoke('plugin:fs|exists', { path: dir + '/' + name }))) await sleep(50); };

// What holds the page's thread during the flood: each batch call of
// events (from its JSON.parse to the end of the call), each timer callback
// by name, and how late a 10 ms timer of our own comes (time in which the
// thread ran something else: layout, drawing, collection, input).
const tasks = { on: false, batches: [], timers: new Map(), late: [] };
const nativeTimeout = window.setTimeout.bind(window);
const nativeParse = JSON.parse;
JSON.parse = function (text, reviver) {
  if (tasks.on && typeof text === 'string' && text.startsWith('[["')) {
    const start = performance.now();
    queueMicrotask(() => tasks.batches.push(performance.now() - start));
  }
  return nativeParse.call(this, text, reviver);
};
window.setTimeout = function (fn, ms, ...rest) {
  if (typeof fn !== 'function') return nativeTimeout(fn, ms, ...rest);
  const name = (fn.name || String(fn).replace(/\s+/g, ' ')).slice(0, 50);
  return nativeTimeout(function (...args) {
    const start = performance.now();
    try { return fn.apply(this, args); } finally {
      if (tasks.on) { const t = tasks.timers.get(name) ?? []; t.push(performance.now() - start); tasks.timers.set(name, t); }
    }
  }, ms, ...rest);
};
const lateness = () => { const due = performance.now() + 10; nativeTimeout(() => { if (tasks.on) tasks.late.push(performance.now() - due); if (tasks.on || !tasks.done) lateness(); }, 10); };
lateness();
const taskSummary = () => {
  const top = a => [...a].sort((x, y) => y - x);
  const timers = [...tasks.timers].map(([name, t]) => ({ name, count: t.length, slowest: top(t)[0], total: t.reduce((a, b) => a + b, 0) }))
    .sort((a, b) => b.slowest - a.slowest).slice(0, 6);
  return { batches: tasks.batches.length, batchSlowest: top(tasks.batches).slice(0, 5), batchTotal: tasks.batches.reduce((a, b) => a + b, 0),
           timers, late: top(tasks.late).slice(0, 5) };
};

// The frame's own start-up navigation first, then the log view.
await sleep(2000);
location.hash = '#/frpc';
while (!document.querySelector('[data-testid="log-area"]')) await sleep(50);
await sleep(500);
const area = () => document.querySelector('[data-testid="log-area"]');
const toggle = () => document.querySelector('.log-actions .n-switch');

// Lines are numbered; without line feeds each capped line holds numbered
// 64-byte records, which must follow on from the line before.
const seen = new Uint8Array(TOTAL);
let count = 0, firstAt = 0, lastAt = 0, next = 0, outOfOrder = 0, badLines = 0;
const take = n => {
  if (n !== next) outOfOrder++;
  next = n + 1;
  if (n < TOTAL && !seen[n]) { seen[n] = 1; count++; }
};
await P.listen('frpc-log-' + ID, e => {
  const text = e.payload.message;
  if (MODE === 'nolf') {
    if (text.length % 64 !== 0 || text[0] !== 'r') { if (!text.includes('start proxy')) badLines++; return; }
    const first = Number(text.slice(1, 11)), records = text.length / 64;
    const last = Number(text.slice(text.length - 63, text.length - 53));
    if (last !== first + records - 1) badLines++;
    for (let k = 0; k < records; k++) take(first + k);
  } else {
    const m = / line (\d+) of /.exec(text);
    if (!m) return;
    take(Number(m[1]));
  }
  lastAt = performance.now();
  if (!firstAt) firstAt = lastAt;
});
window.dispatchEvent(new CustomEvent('setup-tunnel-listener', { detail: { tunnelId: ID } }));
await sleep(1500);
await signal('ready');
await waitFor('go-ready');

// A click on the follow switch is answered when the switch's state changes
// on screen; the first change counts (the view may turn following back on
// by itself later). Unanswered after 10 s counts as 10 s.
const clickOnce = async () => {
  const due = performance.now() + 200;
  await sleep(200);
  const button = toggle();
  const changed = new Promise(resolve => {
    const observer = new MutationObserver(() => { observer.disconnect(); resolve(true); });
    observer.observe(button, { attributes: true, attributeFilter: ['class'] });
    setTimeout(() => { observer.disconnect(); resolve(false); }, 10000);
  });
  button.click();
  const answered = await changed;
  await frame();
  const took = performance.now() - due;
  const sent = performance.now();
  await P.invoke('get_dkz_version', {});
  return { took: answered ? took : 10000, trip: performance.now() - sent, answered };
};
// Native commands on their own, every 100 ms, while `probing.on`.
const commandProbe = async (into, state) => {
  while (state.on) {
    const sent = performance.now();
    await P.invoke('get_dkz_version', {});
    into.push(performance.now() - sent);
    await sleep(100);
  }
};
// The same probes before the flood: the baseline of this run.
const idleClicks = [], idleTrips = [], idleCommands = [];
const idleState = { on: true };
const idleCommanding = commandProbe(idleCommands, idleState);
for (let i = 0; i < 15; i++) {
  const r = await clickOnce();
  idleClicks.push(r.took);
  idleTrips.push(r.trip);
}
idleState.on = false;
await idleCommanding;
if (!toggle().classList.contains('n-switch--active')) await clickOnce();

await P.invoke('start_frpc_instance', { id: ID, tunnelId: ID, token: 'bench-token', name: 'flood', remote: 'node.example:7001' });
const clicks = [], trips = [], commands = [];
let flooding = true, unanswered = 0;
const floodState = { on: true };
const commanding = commandProbe(commands, floodState);
const probe = async () => {
  while (flooding) {
    const r = await clickOnce();
    clicks.push(r.took);
    trips.push(r.trip);
    if (!r.answered) unanswered++;
  }
};
const probing = probe();
tasks.on = true;
// Until every line is in, however slow the machine: only a page that takes
// nothing for a whole minute, or one past the outer bound, is given up on.
const deadline = performance.now() + %WAIT_MS%;
for (let lastCount = -1, movedAt = 0; count < TOTAL && performance.now() < deadline; await sleep(100)) {
  if (count !== lastCount) [lastCount, movedAt] = [count, performance.now()];
  else if (performance.now() - movedAt > 60000) break;
}
flooding = false;
floodState.on = false;
tasks.on = false;
tasks.done = true;
await probing;
await commanding;
await sleep(1000);
// The clicks may have left the view not following, which draws none of a
// flood: then the last line is looked for once the view follows again.
const lastMark = MODE === 'nolf' ? 'r' + String(TOTAL - 1).padStart(10, '0') : ' line ' + (TOTAL - 1) + ' of ';
const lastDrawn = () => area().textContent.includes(lastMark);
const following = toggle().classList.contains('n-switch--active');
const shown = lastDrawn();
let shownOnFollow = null;
if (!following) {
  toggle().click();
  await sleep(500);
  shownOnFollow = lastDrawn();
}
await signal('flooded');
await waitFor('go-flooded');
await sleep(%AFTER_MS%);
await signal('after');
await waitFor('go-after');
await P.invoke('stop_frpc_instance', { id: ID }).catch(() => {});
const missing = [];
for (let i = 0; i < TOTAL && missing.length < 5; i++) if (!seen[i]) missing.push(i);
const sorted = a => [...a].sort((x, y) => x - y);
return {
  count, missing, outOfOrder, badLines, shown, following, shownOnFollow, seconds: (lastAt - firstAt) / 1000,
  clicks: sorted(clicks), trips: sorted(trips), unanswered,
  idleClicks: sorted(idleClicks), idleTrips: sorted(idleTrips),
  commands: sorted(commands), idleCommands: sorted(idleCommands),
  drawn: area().children.length, tasks: taskSummary(),
};
"""


def web_processes(pid):
    """The launcher's web processes (the tunnel client is not one of them)."""
    found = []
    for child in descendants(pid):
        try:
            if "WebKit" in os.readlink(f"/proc/{child}/exe"):
                found.append(child)
        except OSError:
            pass
    return found


def main():
    work, home, runtime = new_home("pelmora-log-flood-")
    data = os.path.join(home, ".local/share", IDENTIFIER)
    os.makedirs(data)
    client = f"frpc_flood_{os.getpid()}"
    shutil.copy(CLIENT, os.path.join(data, client))
    os.chmod(os.path.join(data, client), 0o755)
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"config_version": 2, "frpc_filename": client}, f)
    total = int(RATE * SECONDS) if MODE == "rate" else BYTES // 64
    # The page waits for the lines while they keep coming; at most as long
    # as 500 lines (or records) a second take.
    wait_s = (SECONDS if MODE == "rate" else 0) + total / 500 + 120
    script = os.path.join(work, "script.js")
    with open(script, "w") as f:
        f.write(PAGE_SCRIPT.replace("%TOTAL%", str(total)).replace("%MODE%", MODE)
                .replace("%WAIT_MS%", str(int(wait_s * 1000)))
                .replace("%AFTER_MS%", str(AFTER_S * 1000)))
    report = os.path.join(work, "report.json")
    env = launcher_env(home, runtime, {
        "PELMORA_SHELL_TEST_SCRIPT": script,
        "PELMORA_SHELL_TEST_REPORT": report,
        "PELMORA_SHELL_TEST_SCREENSHOT": os.path.join(work, "shot.png"),
        "FLOOD_RATE": str(RATE),
        "FLOOD_SECONDS": str(SECONDS),
        "FLOOD_MODE": MODE,
        "FLOOD_BYTES": str(BYTES),
        "FLOOD_REPORT": os.path.join(work, "client.txt"),
    })
    launcher = subprocess.Popen([EXE], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    phase_file = os.path.join(data, "bench-phase")
    marks, seen, peak = {}, set(), {"ui": 0, "web": 0, "sum": 0}
    deadline = time.monotonic() + wait_s + 300
    clients = set()
    try:
        while launcher.poll() is None and time.monotonic() < deadline:
            ui = rss_kb(launcher.pid)
            web = sum(rss_kb(p) for p in web_processes(launcher.pid))
            phase = open(phase_file).read() if os.path.exists(phase_file) else ""
            if "ready" in marks and "flooded" not in marks:
                peak = {"ui": max(peak["ui"], ui), "web": max(peak["web"], web), "sum": max(peak["sum"], ui + web)}
            if phase and phase not in seen:
                seen.add(phase)
                marks[phase] = (ui, web)
                open(os.path.join(data, "go-" + phase), "w").close()
            clients |= set(descendants(launcher.pid))
            time.sleep(0.05)
        try:
            launcher.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    finally:
        if launcher.poll() is None:
            launcher.kill()
        for pid in clients:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if client.encode() in f.read():
                        os.kill(pid, 9)
            except OSError:
                pass
    result = json.load(open(report)) if os.path.exists(report) else {}
    page = result.get("script") or {}
    if "count" not in page or "after" not in marks:
        print("the page script did not finish (phases reached: " + ", ".join(marks) + "):", json.dumps(result)[:2000])
        return 1

    base_ui, base_web = marks["ready"]
    after_ui, after_web = marks["after"]
    mb = lambda kb: kb / 1024  # noqa: E731
    ratio = lambda a, b: a / b if b else float("inf")  # noqa: E731
    met = lambda ok: "met" if ok else "NOT met"  # noqa: E731
    try:
        sent, client_s = open(os.path.join(work, "client.txt")).read().split()
        client_rate = int(sent) / float(client_s)
    except (OSError, ValueError, ZeroDivisionError):
        client_rate = 0
    def drawn_text(page):
        if page.get("following", True):
            return f"{'yes' if page['shown'] else 'NO'} (following, {page['drawn']} lines drawn)"
        return (f"not following at the end (the clicks left it off); once following again:"
                f" {'yes' if page.get('shownOnFollow') else 'NO'} ({page['drawn']} lines drawn)")
    what = {"rate": f"{RATE} lines/s for {SECONDS:g} s", "lines": f"{ARGS.mb:g} MB of 64-byte lines",
            "nolf": f"{ARGS.mb:g} MB without line feeds"}[MODE]
    unit = "records" if MODE == "nolf" else "lines"
    rate = page["count"] / page["seconds"] if page["seconds"] > 0 else 0
    clicks, trips, commands = page["clicks"], page["trips"], page["commands"]
    idle_clicks, idle_trips, idle_commands = page["idleClicks"], page["idleTrips"], page["idleCommands"]
    median = lambda a: a[len(a) // 2] if a else 0  # noqa: E731
    slowest = lambda a: max(a or [0])  # noqa: E731
    growth = mb(peak["sum"] - base_ui - base_web)
    after = mb(after_ui + after_web - base_ui - base_web)
    all_in_order = page["count"] == total and page["outOfOrder"] == 0 and page["badLines"] == 0
    native = trips + commands
    idle_native = idle_trips + idle_commands
    print(f"flood: {what} ({MODE})")
    print(f"{unit}: {page['count']} of {total} reached the page in {page['seconds']:.1f} s"
          f" ({total - page['count']} missing{': ' + str(page['missing']) if page['missing'] else ''},"
          f" {page['outOfOrder']} out of order, {page['badLines']} malformed);"
          f" goal every one, in order: {met(all_in_order)}")
    print(f"last line drawn in the view: {drawn_text(page)}")
    if MODE == "rate":
        # The client is paced at RATE: the page keeps up when it takes the
        # lines as fast as the client wrote them (within 1 %).
        kept_up = rate >= client_rate * 0.99
        print(f"lines/s: {rate:.0f} at the page, {client_rate:.0f} written by the client"
              f" (ratio {ratio(rate, client_rate):.3f}; goal keeping up with {RATE}/s: {met(kept_up)}, a timing)")
    else:
        print(f"{unit}/s: {rate:.0f} at the page; the client wrote its {total} {unit} in {total / client_rate if client_rate else 0:.1f} s"
              f" (it waits while the launcher is behind)")
    print(f"click answers: {len(clicks)}, median {median(clicks):.0f} ms, slowest {slowest(clicks):.0f} ms"
          f" ({page['unanswered']} unanswered); idle baseline median {median(idle_clicks):.0f} ms,"
          f" slowest {slowest(idle_clicks):.0f} ms; slowest ratio {ratio(slowest(clicks), slowest(idle_clicks)):.1f}"
          f" (goal <= 100 ms: {met(clicks and slowest(clicks) <= 100)}, a timing)")
    print(f"native command answers: {len(native)}, median {median(sorted(native)):.0f} ms,"
          f" slowest {slowest(native):.0f} ms (after a click: slowest {slowest(trips):.0f} ms; every 100 ms:"
          f" slowest {slowest(commands):.0f} ms); idle baseline median {median(sorted(idle_native)):.0f} ms,"
          f" slowest {slowest(idle_native):.0f} ms; slowest ratio {ratio(slowest(native), slowest(idle_native)):.1f}"
          f" (goal <= 100 ms: {met(native and slowest(native) <= 100)}, a timing)")
    tasks = page.get("tasks") or {}
    if tasks:
        fmt_ms = lambda a: ", ".join(f"{x:.0f}" for x in a)  # noqa: E731
        print(f"page tasks during the flood: {tasks['batches']} event calls ({tasks['batchTotal'] / 1000:.1f} s in all,"
              f" slowest {fmt_ms(tasks['batchSlowest'])} ms); a 10 ms timer came late by up to {fmt_ms(tasks['late'])} ms")
        for timer in tasks["timers"]:
            print(f"  timer {timer['name']!r}: {timer['count']} runs, {timer['total'] / 1000:.1f} s in all,"
                  f" slowest {timer['slowest']:.0f} ms")
    print(f"memory MB   {'launcher':>9} {'web':>9} {'both':>9} {'ratio':>7}")
    both = base_ui + base_web
    print(f"  baseline  {mb(base_ui):>9.1f} {mb(base_web):>9.1f} {mb(both):>9.1f} {1:>7.2f}")
    print(f"  peak      {mb(peak['ui']):>9.1f} {mb(peak['web']):>9.1f} {mb(peak['sum']):>9.1f}"
          f" {ratio(peak['sum'], both):>7.2f}")
    print(f"  {AFTER_S} s after {mb(after_ui):>9.1f} {mb(after_web):>9.1f} {mb(after_ui + after_web):>9.1f}"
          f" {ratio(after_ui + after_web, both):>7.2f}")
    print(f"growth during the flood: {growth:.1f} MB (goal < 150 MB: {met(growth < 150)})")
    print(f"{AFTER_S} s after: {after:.1f} MB over the baseline (goal within 30 MB: {met(after <= 30)})")
    failed = [name for name, ok in [("lines lost or out of order", all_in_order), ("memory growth", growth < 150)]
              if not ok]
    if failed:
        print("FAILED: " + ", ".join(failed))
    if not os.environ.get("KEEP_BENCH_WORK"):
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work:", work)
    return 1 if failed else 0


sys.exit(main())
