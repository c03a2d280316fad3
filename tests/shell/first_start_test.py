#!/usr/bin/env python3
"""The real launcher sends a start without the tunnel client to Settings,
also when a sign-in is stored (so the frame's own sign-in redirect plays no
part), and leaves a start with the client where it was.

  first_start_test.py <pelmora_dkz>
"""
import os
import shutil
import sys

from launcher_run import new_home, run_page_script

EXE = sys.argv[1]
DATA = os.path.join(".local", "share", "com.pm-dkz.app")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


# Waits for the route to settle, then reports it and the storage it read.
SCRIPT = r"""
const seed = %s;
if (seed) localStorage.setItem('authorization', seed);
const until = Date.now() + %d;
const settled = () => location.hash === '#/settings' && sessionStorage.getItem('redirectToSettings') === null;
while (Date.now() < until && !settled()) await new Promise(r => setTimeout(r, 100));
return {
  hash: location.hash,
  pending: sessionStorage.getItem('redirectToSettings'),
  signInRedirect: sessionStorage.getItem('redirectPath'),
  token: localStorage.getItem('authorization'),
};
"""


def run(work, home, runtime, seed="null", wait_ms=15000):
    code, result, output = run_page_script(EXE, work, home, runtime, SCRIPT % (seed, wait_ms))
    report = result.get("script") or {}
    if not report:
        print(output[-3000:])
    return code, report


def main():
    work, home, runtime = new_home("pelmora-first-start-")

    # The very first start: no client, no settings, nobody signed in.
    code, first = run(work, home, runtime, seed='"seeded-token"')
    check(code == 0, f"the first start ends with 0 (got {code})")
    check(first.get("hash") == "#/settings", f"a first start lands on Settings ({first})")
    check(first.get("pending") is None, "the page takes the request out of its storage")
    check(os.path.exists(os.path.join(home, DATA, "config.json")), "the settings file was made")

    # Signed in (the stored token stays, the service is out of reach), still
    # no client: only the launcher's request can lead to Settings.
    code, second = run(work, home, runtime)
    check(second.get("token") == "seeded-token", f"the sign-in is still stored ({second})")
    check(second.get("hash") == "#/settings", f"a start without the client lands on Settings ({second})")
    check(second.get("signInRedirect") is None, "it was not the sign-in redirect that went there")

    # With the client in place the page stays on its first view.
    client = os.path.join(home, DATA, "frpc_linux_amd64")
    with open(client, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(client, 0o755)
    code, third = run(work, home, runtime, wait_ms=3000)
    check(third.get("hash") == "#/home", f"a start with the client stays home ({third})")

    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


main()
