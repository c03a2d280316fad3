#!/usr/bin/env python3
"""Tunnel starts from the page in the real launcher: 10, then 100 fake tunnel
clients started the way the tunnel list starts them (listen to the tunnel's
log, then start_frpc_instance), measured from outside the launcher.

For each round it prints the time until every start has answered and every
client's start line has reached the page, the main thread's CPU time from the
first start until the round has settled (the tray menu included), and the
growth of the launcher process's resident memory. A warm-up round of 10
tunnels comes first, so that the start-up work of the page and the launcher
falls in no measured round; its figures are printed beside, to show what
that work weighs. The 10-tunnel round is the
baseline of the same run: the cost per tunnel at 100 is printed as a ratio to
it (linear when near 1; the goal is at most 1.5), and the growth at 100
against its goal of 30 MB. It reports; it does not fail on the figures.

  tunnel_start_bench.py <pelmora_dkz> <fake_frpc>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from proc_stats import rss_kb

EXE, FAKE_CLIENT = sys.argv[1], sys.argv[2]
IDENTIFIER = "com.pm-dkz.app"
ROUNDS = [10, 100]
WARM_UP = 10  # tunnels of the round before the measured ones
SETTLE_MS = 2500  # longer than the tray's longest coalescing wait

PAGE_SCRIPT = """
const P = window.__PELMORA__;
const dir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' });
const sleep = ms => new Promise(r => setTimeout(r, ms));
const signal = text => P.invoke('plugin:fs|write_text_file', { path: dir + '/bench-phase', data: text });
const waitFor = async name => { while (!(await P.invoke('plugin:fs|exists', { path: dir + '/' + name }))) await sleep(20); };
const rounds = %ROUNDS%;
const out = [];
let base = 1000;
for (const [round, n] of rounds.entries()) {
  const ids = Array.from({ length: n }, (_, i) => String(base + i));
  base += 1000;
  await sleep(1000);
  await signal('ready-' + round);
  await waitFor('go-' + round);
  const t0 = performance.now();
  let confirmed = 0, allConfirmed;
  const confirmedAll = new Promise(r => { allConfirmed = r; });
  const unlisten = [];
  const starts = ids.map(async id => {
    const lid = await P.listen('frpc-log-' + id, () => { if (++confirmed === n) allConfirmed(); });
    unlisten.push(() => P.unlisten('frpc-log-' + id, lid));
    return P.invoke('start_frpc_instance', { id, tunnelId: id, token: 'bench-token', name: 'bench ' + id, remote: 'node.example:' + id });
  });
  const answers = await Promise.allSettled(starts);
  const replies = performance.now() - t0;
  await Promise.race([confirmedAll, sleep(30000)]);
  const lines = performance.now() - t0;
  await sleep(%SETTLE_MS%);
  await signal('done-' + round);
  await waitFor('sampled-' + round);
  out.push({ n, replies, lines, confirmed, failed: answers.filter(a => a.status !== 'fulfilled').map(a => String(a.reason)).slice(0, 3) });
  for (const id of ids) await P.invoke('stop_frpc_instance', { id }).catch(() => {});
  unlisten.forEach(u => u());
}
return out;
""".replace("%ROUNDS%", json.dumps([WARM_UP] + ROUNDS)).replace("%SETTLE_MS%", str(SETTLE_MS))


def main_thread_cpu_ns(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def children(pid):
    found = set()
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                found.update(int(child) for child in f.read().split())
    except OSError:
        pass
    return found


def launcher_env(home, runtime, extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and not k.startswith("PELMORA_")}
    env.update({
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
    })
    env.update(extra)
    return env


def main():
    work = tempfile.mkdtemp(prefix="pelmora-bench-")
    home, runtime = os.path.join(work, "home"), os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    data = os.path.join(home, ".local/share", IDENTIFIER)
    os.makedirs(data)
    client = f"frpc_bench_{os.getpid()}"
    shutil.copy(FAKE_CLIENT, os.path.join(data, client))
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"config_version": 2, "frpc_filename": client}, f)
    script = os.path.join(work, "script.js")
    with open(script, "w") as f:
        f.write(PAGE_SCRIPT)
    report = os.path.join(work, "report.json")
    env = launcher_env(home, runtime, {
        "PELMORA_SHELL_TEST_SCRIPT": script,
        "PELMORA_SHELL_TEST_REPORT": report,
        "FAKE_FRPC_SCRIPT": "out [I] [bench] start proxy success\nsleep forever",
    })
    launcher = subprocess.Popen([EXE], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    phase_file = os.path.join(data, "bench-phase")
    samples, seen, clients = {}, set(), set()
    deadline = time.monotonic() + 600
    try:
        while launcher.poll() is None and time.monotonic() < deadline:
            phase = open(phase_file).read() if os.path.exists(phase_file) else ""
            if phase and phase not in seen:
                seen.add(phase)
                samples[phase] = (main_thread_cpu_ns(launcher.pid), rss_kb(launcher.pid))
                kind, index = phase.split("-")
                open(os.path.join(data, ("go-" if kind == "ready" else "sampled-") + index), "w").close()
            clients |= children(launcher.pid)
            time.sleep(0.005)
        launcher.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        if launcher.poll() is None:
            launcher.kill()
        # Clients that outlived a launcher which did not finish.
        for pid in clients:
            try:
                if os.readlink(f"/proc/{pid}/exe").endswith(client):
                    os.kill(pid, 9)
            except OSError:
                pass
    result = json.load(open(report)) if os.path.exists(report) else {}
    rounds = result.get("script") or []
    if len(rounds) != 1 + len(ROUNDS):
        print("the page script did not finish:", json.dumps(result)[:2000])
        return 1

    figures = {}
    print(f"{'tunnels':>8} {'replies ms':>11} {'lines ms':>9} {'main ms':>8} {'main ms/tunnel':>15} {'memory MB':>10}")
    for round, item in enumerate(rounds):
        n = item["n"]
        cpu0, rss0 = samples[f"ready-{round}"]
        cpu1, rss1 = samples[f"done-{round}"]
        main_ms = (cpu1 - cpu0) / 1e6
        growth = (rss1 - rss0) / 1024
        label = "warm-up" if round == 0 else n
        figures[label] = (main_ms / n, growth, item["replies"] / n)
        print(f"{label:>8} {item['replies']:>11.0f} {item['lines']:>9.0f} {main_ms:>8.1f} {main_ms / n:>15.2f} {growth:>10.1f}")
        if item["confirmed"] != n or item["failed"]:
            print(f"         {n - item['confirmed']} start lines missing; failures: {item['failed']}")
    cold, small, large = figures["warm-up"], figures[ROUNDS[0]], figures[ROUNDS[-1]]
    per = lambda a, b: a / b if b > 0 else float("inf")
    ratio = per(large[0], small[0])
    print(f"main-thread cost per tunnel at {ROUNDS[-1]} / at {ROUNDS[0]}: {ratio:.2f} (goal <= 1.5: {'met' if ratio <= 1.5 else 'NOT met'})")
    # The same figure against the first round after the page's load, which
    # carries the start-up work of the page and the launcher: what a bench
    # without a warm-up round would print.
    print(f"  against the first round after load instead (start-up work included): {per(large[0], cold[0]):.2f}")
    print(f"reply time per tunnel at {ROUNDS[-1]} / at {ROUNDS[0]}: {per(large[2], small[2]):.2f}"
          f" (against the first round after load: {per(large[2], cold[2]):.2f})")
    print(f"memory growth at {ROUNDS[-1]}: {large[1]:.1f} MB (goal < 30 MB: {'met' if large[1] < 30 else 'NOT met'})")
    shutil.rmtree(work, ignore_errors=True)
    return 0


sys.exit(main())
