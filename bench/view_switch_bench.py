#!/usr/bin/env python3
"""View switches in the real launcher (its test build, WebKitGTK) under a
display, signed in, as a user makes them through the sidebar's routes.

A first run of the launcher stores a sign-in in its page's storage; the
second opens each view once (its code loaded, as for a user who opened it
before), then times ROUNDS rounds of switches, each a moment after the last:
from the route's change until the new view is in place and drawn. The
baseline of the same run is an idle frame of the same page just before each
switch (a frame asked for and drawn, nothing changed); the
figures are printed as absolute times and as ratios to it. The service's
addresses of the test build are a closed port on loopback, so the views show
what they show when the service does not answer.

It prints the goal (median under 100 ms) beside the figure; a timing, so
only reported. It fails when the page script does not finish.

  view_switch_bench.py <pelmora_dkz_test>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from launcher_run import new_home, run_page_script  # noqa: E402

ROUNDS = 5
ROUTE = ["#/proxylist", "#/createproxy", "#/network", "#/settings", "#/info", "#/home"]

SIGN_IN = r"""
localStorage.setItem('authorization', JSON.stringify({ value: 'bench-token', expires: Date.now() + 7 * 86400000 }));
localStorage.setItem('userToken', 'bench-token');
return localStorage.getItem('userToken');
"""

SWITCHES = r"""
const ROUTE = %ROUTE%, ROUNDS = %ROUNDS%;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
const drawn = () => new Promise(r => requestAnimationFrame(() => setTimeout(r)));
const view = () => document.querySelector('.app-view > *');
const open = hash => new Promise(resolve => {
  const old = view();
  const start = performance.now();
  location.hash = hash;
  const check = () => {
    const shown = view();
    if (shown && shown !== old) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
    else requestAnimationFrame(check);
  };
  check();
});
// The frame's own start-up navigation first.
await sleep(2000);
for (const hash of ROUTE) { await open(hash); await sleep(300); }
const idle = [], times = [];
for (let round = 0; round < ROUNDS; round++) {
  for (const hash of ROUTE) {
    // As a user who looked at the view before the next click: its own
    // start is over.
    await sleep(400);
    await frame();
    const start = performance.now();
    await drawn();
    idle.push(performance.now() - start);
    await frame();
    times.push({ hash, ms: await open(hash) });
  }
}
return { signedIn: localStorage.getItem('userToken'), idle, times };
"""


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def main():
    exe = os.path.abspath(sys.argv[1])
    work, home, runtime = new_home("pelmora-view-switch-")
    code, result, output = run_page_script(exe, work, home, runtime, SIGN_IN)
    if (result.get("script") or None) != "bench-token":
        print("the sign-in run did not finish:", code, result, output[-2000:])
        return 1
    script = SWITCHES.replace("%ROUTE%", repr(ROUTE)).replace("%ROUNDS%", str(ROUNDS))
    code, result, output = run_page_script(exe, work, home, runtime, script, timeout=300)
    page = result.get("script") or {}
    if "times" not in page or page.get("signedIn") != "bench-token":
        print("the page script did not finish:", code, result, output[-2000:])
        return 1

    idle = median(page["idle"])
    times = [entry["ms"] for entry in page["times"]]
    print(f"idle frame of the same page (baseline): median {idle:.1f} ms")
    for hash in ROUTE:
        own = [entry["ms"] for entry in page["times"] if entry["hash"] == hash]
        print(f"  to {hash}: median {median(own):.1f} ms, worst {max(own):.1f} ms")
    ok = median(times) < 100
    print(f"view switches in the launcher: median {median(times):.1f} ms of {len(times)}, worst {max(times):.1f} ms, "
          f"{median(times) / idle:.1f}x an idle frame  (goal: median under 100 ms: {'met' if ok else 'NOT met'}, a timing)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
