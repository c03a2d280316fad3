#!/usr/bin/env python3
"""A flooding tunnel client in the real launcher with the log view open.

A fake client writes RATE numbered lines a second for SECONDS seconds (20,000
and 30 unless given). The page counts the lines that reach it (and which are
missing), clicks the view's follow switch every 200 ms and times each answer
(from the moment the click was due until its change is on screen), and times
a command round trip through the launcher's main thread likewise. From
outside, the resident memory of the launcher and of its web processes is
sampled: before the flood (the baseline of this run), at its peak, and 10 s
after it. The click probe runs before the flood too, as the baseline of the
answers. Once the flood is over, the view must show its last line (when the
clicks left it not following, once it follows again). It prints lines/s (beside the rate the client really wrote), the
slowest answers and memory, each as a ratio to its baseline and as absolute
figures; the goals are printed beside them (at least 20,000 lines/s taken as
fast as they are written, answers within 100 ms, growth under 150 MB). It reports; it does not fail on
the figures, only when the page script does not finish.

  log_flood_bench.py <pelmora_dkz> [RATE SECONDS]
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from launcher_run import launcher_env, new_home  # noqa: E402
from proc_stats import descendants, rss_kb  # noqa: E402

EXE = os.path.abspath(sys.argv[1])
RATE = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 30
IDENTIFIER = "com.pm-dkz.app"
CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "log_flood_client.py")
AFTER_S = 10

PAGE_SCRIPT = r"""
const P = window.__PELMORA__;
const TOTAL = %TOTAL%, ID = '7001';
const dir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' });
const sleep = ms => new Promise(r => setTimeout(r, ms));
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
const signal = text => P.invoke('plugin:fs|write_text_file', { path: dir + '/bench-phase', data: text });
const waitFor = async name => { while (!(await P.invoke('plugin:fs|exists', { path: dir + '/' + name }))) await sleep(50); };

// The frame's own start-up navigation first, then the log view.
await sleep(2000);
location.hash = '#/frpc';
while (!document.querySelector('[data-testid="log-area"]')) await sleep(50);
await sleep(500);
const area = () => document.querySelector('[data-testid="log-area"]');
const toggle = () => document.querySelector('.log-actions .n-switch');

const seen = new Uint8Array(TOTAL);
let count = 0, firstAt = 0, lastAt = 0;
await P.listen('frpc-log-' + ID, e => {
  const m = / line (\d+) of /.exec(e.payload.message);
  if (!m) return;
  const n = Number(m[1]);
  if (!seen[n]) { seen[n] = 1; count++; }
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
// The same probe before the flood: the baseline of this run.
const idleClicks = [], idleTrips = [];
for (let i = 0; i < 15; i++) {
  const r = await clickOnce();
  idleClicks.push(r.took);
  idleTrips.push(r.trip);
}
if (!toggle().classList.contains('n-switch--active')) await clickOnce();

await P.invoke('start_frpc_instance', { id: ID, tunnelId: ID, token: 'bench-token', name: 'flood', remote: 'node.example:7001' });
const clicks = [], trips = [];
let flooding = true, unanswered = 0;
const probe = async () => {
  while (flooding) {
    const r = await clickOnce();
    clicks.push(r.took);
    trips.push(r.trip);
    if (!r.answered) unanswered++;
  }
};
const probing = probe();
const deadline = performance.now() + %WAIT_MS%;
while (count < TOTAL && performance.now() < deadline) await sleep(100);
flooding = false;
await probing;
await sleep(1000);
// The clicks may have left the view not following, which draws none of a
// flood: then the last line is looked for once the view follows again.
const lastDrawn = () => area().textContent.includes(' line ' + (TOTAL - 1) + ' of ');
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
  count, missing, shown, following, shownOnFollow, seconds: (lastAt - firstAt) / 1000,
  clicks: sorted(clicks), trips: sorted(trips), unanswered,
  idleClicks: sorted(idleClicks), idleTrips: sorted(idleTrips),
  drawn: area().children.length,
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
    total = int(RATE * SECONDS)
    script = os.path.join(work, "script.js")
    with open(script, "w") as f:
        f.write(PAGE_SCRIPT.replace("%TOTAL%", str(total))
                .replace("%WAIT_MS%", str(int(SECONDS * 1000 + 120000)))
                .replace("%AFTER_MS%", str(AFTER_S * 1000)))
    report = os.path.join(work, "report.json")
    env = launcher_env(home, runtime, {
        "PELMORA_SHELL_TEST_SCRIPT": script,
        "PELMORA_SHELL_TEST_REPORT": report,
        "PELMORA_SHELL_TEST_SCREENSHOT": os.path.join(work, "shot.png"),
        "FLOOD_RATE": str(RATE),
        "FLOOD_SECONDS": str(SECONDS),
        "FLOOD_REPORT": os.path.join(work, "client.txt"),
    })
    launcher = subprocess.Popen([EXE], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    phase_file = os.path.join(data, "bench-phase")
    marks, seen, peak = {}, set(), {"ui": 0, "web": 0, "sum": 0}
    deadline = time.monotonic() + SECONDS + 400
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
    rate = page["count"] / page["seconds"] if page["seconds"] > 0 else 0
    clicks, trips = page["clicks"], page["trips"]
    idle_clicks, idle_trips = page["idleClicks"], page["idleTrips"]
    median = lambda a: a[len(a) // 2] if a else 0  # noqa: E731
    slowest = lambda a: max(a or [0])  # noqa: E731
    growth = mb(peak["sum"] - base_ui - base_web)
    after = mb(after_ui + after_web - base_ui - base_web)
    # The client is paced at RATE: the page keeps up when it takes the lines
    # as fast as the client wrote them (within 1 %).
    kept_up = rate >= 20000 * 0.99 and rate >= client_rate * 0.99
    print(f"lines: {page['count']} of {total} reached the page in {page['seconds']:.1f} s"
          f" ({len(page['missing'])} missing{': ' + str(page['missing']) if page['missing'] else ''});"
          f" last line drawn in the view: {drawn_text(page)}")
    print(f"lines/s: {rate:.0f} at the page, {client_rate:.0f} written by the client"
          f" (ratio {ratio(rate, client_rate):.3f}; goal >= 20000 and keeping up: {'met' if kept_up else 'NOT met'})")
    print(f"click answers: {len(clicks)}, median {median(clicks):.0f} ms, slowest {slowest(clicks):.0f} ms"
          f" ({page['unanswered']} unanswered); idle baseline median {median(idle_clicks):.0f} ms,"
          f" slowest {slowest(idle_clicks):.0f} ms; slowest ratio {ratio(slowest(clicks), slowest(idle_clicks)):.1f}"
          f" (goal <= 100 ms: {'met' if clicks and slowest(clicks) <= 100 else 'NOT met'})")
    print(f"command round trips: median {median(trips):.0f} ms, slowest {slowest(trips):.0f} ms;"
          f" idle baseline median {median(idle_trips):.0f} ms, slowest {slowest(idle_trips):.0f} ms")
    print(f"memory MB   {'launcher':>9} {'web':>9} {'both':>9} {'ratio':>7}")
    both = base_ui + base_web
    print(f"  baseline  {mb(base_ui):>9.1f} {mb(base_web):>9.1f} {mb(both):>9.1f} {1:>7.2f}")
    print(f"  peak      {mb(peak['ui']):>9.1f} {mb(peak['web']):>9.1f} {mb(peak['sum']):>9.1f}"
          f" {ratio(peak['sum'], both):>7.2f}")
    print(f"  {AFTER_S} s after {mb(after_ui):>9.1f} {mb(after_web):>9.1f} {mb(after_ui + after_web):>9.1f}"
          f" {ratio(after_ui + after_web, both):>7.2f}")
    print(f"growth during the flood: {growth:.1f} MB (goal < 150 MB: {'met' if growth < 150 else 'NOT met'});"
          f" {AFTER_S} s after: {after:.1f} MB over the baseline")
    if not os.environ.get("KEEP_BENCH_WORK"):
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work:", work)
    return 0


sys.exit(main())
