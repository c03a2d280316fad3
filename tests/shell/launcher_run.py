"""Runs the real launcher once under the shell's test hook: a script runs in
window "main" once its page has loaded, and its answer comes back."""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

failures = []


def check(condition, what):
    """Prints one check's outcome and remembers a failed one; returns the
    outcome."""
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def end_checks():
    """Ends the script, with 1 when a check failed."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


def launcher_env(home, runtime, extra=None):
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
        "http_proxy": "", "https_proxy": "", "HTTP_PROXY": "", "HTTPS_PROXY": "", "ALL_PROXY": "", "all_proxy": "",
    })
    env.update(extra or {})
    return env


def new_home(prefix):
    """A fresh HOME and runtime folder; returns (work, home, runtime)."""
    work = tempfile.mkdtemp(prefix=prefix)
    home, runtime = os.path.join(work, "home"), os.path.join(work, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    return work, home, runtime


def run_page_script(exe, work, home, runtime, script, timeout=120, screenshot=None, extra_env=None):
    """Runs `script` (the body of an async function) in the launcher's main
    page and returns (exit code, report, output)."""
    path = os.path.join(work, "script.js")
    with open(path, "w") as f:
        f.write(script)
    report = os.path.join(work, "report.json")
    if os.path.exists(report):
        os.remove(report)
    env = launcher_env(home, runtime, dict(extra_env or {}, PELMORA_SHELL_TEST_SCRIPT=path,
                                           PELMORA_SHELL_TEST_REPORT=report,
                                           PELMORA_SHELL_TEST_SCREENSHOT=screenshot or os.path.join(work, "shot.png")))
    try:
        done = subprocess.run([exe], env=env, cwd=home, capture_output=True, text=True, timeout=timeout)
        code, output = done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired as expired:
        code, output = "timeout", str(expired.stdout or "")
    result = json.load(open(report)) if os.path.exists(report) else {}
    return code, result, output


def start_in_background(argv, env, cwd):
    """Starts the launcher and keeps reading its output; returns (process,
    the list its output lines go to)."""
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = []
    threading.Thread(target=lambda: output.extend(process.stdout), daemon=True).start()
    return process, output


def wait_for_file(path, process, limit=180):
    """Waits until `path` exists (a page's signal) or `process` has ended;
    the limit only ends a wait that has failed on a loaded machine."""
    deadline = time.time() + limit
    while not os.path.exists(path) and time.time() < deadline and process.poll() is None:
        time.sleep(0.2)
    return os.path.exists(path)
