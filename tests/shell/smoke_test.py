#!/usr/bin/env python3
"""Starts the real launcher under a display with a temporary HOME and drives
it through the shell's test hook: the embedded page, a command, a native
event, a refused remote page, the window's geometry, a second start, the
asset protocol, persistent browser storage and a visit of the home, network
and about views.

  smoke_test.py <pelmora_dkz> <screenshot.png>
"""
import base64
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from launcher_run import start_in_background, wait_for_file

EXE, SCREENSHOT = sys.argv[1], sys.argv[2]
IDENTIFIER = "com.pm-dkz.app"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def tiny_png():
    raw = b"".join(b"\x00" + b"\x1f\x6f\xd1\xff" * 4 for _ in range(4))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


remote_reports = []


class RemoteSite(http.server.BaseHTTPRequestHandler):
    """Plays a web page of another origin, shown in the login window."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        page = b"""<!doctype html><html><body>remote<script>
(async () => {
  const P = window.__PELMORA__;
  const r = { bridge: typeof P };
  if (P) {
    r.program = await P.invoke('get_build_info', {}).then(() => 'resolved', e => e);
    r.plugin = await P.invoke('plugin:event|emit', { event: 'x', payload: 1 }).then(() => 'resolved', e => e);
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(r) });
})();
</script></body></html>"""
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        remote_reports.append(json.loads(body))
        self.send_response(204)
        self.end_headers()


def main_script(port):
    png = base64.b64encode(tiny_png()).decode()
    return """
const P = window.__PELMORA__;
const out = { label: P.label };
const settle = p => p.then(v => ({ ok: v }), e => ({ err: e }));
// The limits only end a wait that has failed: a loaded machine can take
// seconds for what takes milliseconds on an idle one.
const LIMIT = 60000;
const wait = (p, ms = LIMIT) => Promise.race([p, new Promise(r => setTimeout(() => r('timeout'), ms))]);
const until = async (check, ms = LIMIT) => {
  const end = Date.now() + ms;
  while (!check() && Date.now() < end) await new Promise(r => setTimeout(r, 50));
  return check();
};
// Resolves once the listener is registered, with the promise of its event.
const eventOnce = async name => {
  let done;
  const p = new Promise(r => { done = r; });
  await P.listen(name, e => done(e.payload));
  return { p };
};

out.handlerVisible = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelmora);
out.persisted = localStorage.getItem('pelmora-persist');
out.autostartFlag = localStorage.getItem('appStartedByAutostart');
localStorage.setItem('pelmora-persist', 'kept');
out.location = location.href;
// The content security policy: the entry page's own inline script ran (the
// loading indicator went), an injected one does not.
out.loadingHidden = await until(() => getComputedStyle(document.getElementById('app-loading')).display === 'none');
const injected = document.createElement('script');
injected.textContent = 'window.__injectedRan = true;';
document.body.appendChild(injected);
out.injectedRan = window.__injectedRan === true;
out.build = await settle(P.invoke('get_build_info', {}));
out.unknown = await settle(P.invoke('no_such_command', {}));
out.destroy = await settle(P.invoke('plugin:window|destroy', {}));
out.badArgs = await settle(P.invoke('emit_event', {}));
out.badPluginArgs = await settle(P.invoke('plugin:webview|create_webview_window', { options: { label: 'x', width: 'wide' } }));

const logDir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppLog' });
const dataDir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppData' });
out.fsEscape = await settle(P.invoke('plugin:fs|write_text_file', { path: logDir + '/../../../x', data: 'x' }));
out.httpScope = await settle(P.invoke('plugin:http|fetch', { url: 'http://127.0.0.1:%PORT%/' }));
out.opener = await settle(P.invoke('plugin:opener|open_url', { url: 'ftp://example.net/' }));

const event = (await eventOnce('pelmora-test-event')).p;
await P.invoke('emit_event', { event: 'pelmora-test-event', payload: { n: 1, s: '</script>\\u2028"' } });
out.event = await wait(event);

const closeRequested = (await eventOnce('window://close-requested')).p;
await P.invoke('plugin:window|close', {});
out.closeRequested = await wait(closeRequested);
out.visibleAfterClose = await P.invoke('plugin:window|is_visible', {});

// Pictures through the asset protocol: directly inside backgrounds only.
await P.invoke('plugin:fs|mkdir', { path: dataDir + '/backgrounds', options: { recursive: true } });
await P.invoke('plugin:fs|write_file', { path: dataDir + '/backgrounds/u_pic.png', data: '%PNG%' });
await P.invoke('plugin:fs|write_file', { path: dataDir + '/outside.png', data: '%PNG%' });
const load = src => new Promise(r => { const i = new Image(); i.onload = () => r('loaded'); i.onerror = () => r('error'); i.src = src; });
out.assetInside = await wait(load(P.convertFileSrc(dataDir + '/backgrounds/u_pic.png')));
out.assetOutside = await wait(load(P.convertFileSrc(dataDir + '/outside.png')));

// A page of another origin in the login window.
let navigatedTo;
const navigated = new Promise(r => { navigatedTo = r; });
await P.listen('window://navigation', e => { if (e.payload.label === 'oauth-login') navigatedTo(e.payload.url); });
out.login = await settle(P.invoke('plugin:webview|create_webview_window', { options: {
  label: 'oauth-login', url: 'http://127.0.0.1:%PORT%/remote', title: 'login', width: 520, height: 720, center: true } }));
out.loginNavigation = await wait(navigated);
out.windows = await P.invoke('plugin:window|get_all_windows', {});

// Hand-offs from a second start.
const second = (await eventOnce('second-instance')).p;
const deepLink = (await eventOnce('deep-link://new-url')).p;
await P.invoke('plugin:fs|mkdir', { path: logDir, options: { recursive: true } });
await P.invoke('plugin:fs|write_text_file', { path: logDir + '/ready', data: '1' });
out.second = await wait(second, 3 * LIMIT);
out.deepLink = await wait(deepLink);
out.current = await P.invoke('plugin:deep-link|get_current', {});
out.registered = await P.invoke('plugin:deep-link|is_registered', { protocol: 'pelmora' });
await settle(P.invoke('plugin:window|close', { label: 'oauth-login' }));
out.windowsAfterClose = await P.invoke('plugin:window|get_all_windows', {});

// Window main keeps to the embedded pages.
location.assign('http://127.0.0.1:%PORT%/remote');
await new Promise(r => setTimeout(r, 1500));
out.stayed = location.href;
return out;
""".replace("%PORT%", str(port)).replace("%PNG%", png)


# A route of each view and the text its view starts with.
VIEW_TITLES = {"/home": "欢迎回来", "/network": "网络", "/info": "Pelmora Vantage"}
VIEWS_SCRIPT = """
const persisted = localStorage.getItem('pelmora-persist');
const sleep = ms => new Promise(r => setTimeout(r, ms));
// Polls end on a deadline that a loaded machine can meet.
const LIMIT = 60000;
// A start without the client or a sign-in lands on Settings first.
for (const end = Date.now() + LIMIT; Date.now() < end && location.hash !== '#/settings'; ) await sleep(200);
await sleep(500);
const selectors = { '/home': '.home-view h1', '/network': '.network-view .view-title', '/info': '.about-view .banner-title' };
const views = {};
for (const [route, selector] of Object.entries(selectors)) {
  // The ready step's request for Settings may still arrive: go again then.
  let text = null;
  for (const end = Date.now() + LIMIT; Date.now() < end && !text; ) {
    if (location.hash !== '#' + route) location.hash = '#' + route;
    await sleep(200);
    text = location.hash === '#' + route ? document.querySelector(selector)?.textContent.trim() || null : null;
  }
  views[route] = text;
}
return { persisted, views };
"""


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
        "http_proxy": "", "https_proxy": "", "HTTP_PROXY": "", "HTTPS_PROXY": "", "ALL_PROXY": "", "all_proxy": "",
    })
    env.update(extra)
    return env


def main():
    work = tempfile.mkdtemp(prefix="pelmora-smoke-")
    home, runtime = os.path.join(work, "home"), os.path.join(work, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RemoteSite)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]

    script = os.path.join(work, "script.js")
    with open(script, "w") as f:
        f.write(main_script(port))
    report = os.path.join(work, "report.json")
    shot = os.path.join(work, "shot.png")
    env = launcher_env(home, runtime, {
        "PELMORA_SHELL_TEST_SCRIPT": script,
        "PELMORA_SHELL_TEST_REPORT": report,
        "PELMORA_SHELL_TEST_SCREENSHOT": shot,
    })
    first, output = start_in_background([EXE, "--autostart"], env, home)

    # Every limit here only ends a wait that has failed: a loaded machine
    # can take seconds for what takes milliseconds on an idle one.
    ready = os.path.join(home, ".local/state", IDENTIFIER, "logs", "ready")
    check(wait_for_file(ready, first), "the page signals it is ready for the second start")
    # The login window closes after the second start: its page has reported
    # by then.
    deadline = time.time() + 60
    while not remote_reports and time.time() < deadline and first.poll() is None:
        time.sleep(0.2)

    link = "pelmora://start?id=7"
    second_env = launcher_env(home, runtime, {})
    started = time.time()
    second = subprocess.run([EXE, link], env=second_env, cwd="/", capture_output=True, text=True, timeout=60)
    check(second.returncode == 0, f"second start exits 0 (got {second.returncode}: {second.stderr.strip()})")
    check(time.time() - started < 10, "second start hands over at once")

    try:
        code = first.wait(timeout=180)
    except subprocess.TimeoutExpired:
        first.kill()
        code = "timeout"
    log = "".join(output)
    check(code == 0, f"first instance ends with 0 (got {code})")
    if code != 0:
        print(log)
    check("应用程序目录: " in log, "set-up step ran inside the loop")

    result = json.load(open(report)) if os.path.exists(report) else {}
    print(json.dumps(result, ensure_ascii=False, indent=1))
    s = result.get("script") or {}
    w, shrunk = result.get("window", {}), result.get("after_shrink", {})
    check(s.get("label") == "main" and s.get("location", "").startswith("app://localhost/"), "embedded page in window main")
    check(str(s.get("build", {}).get("ok", "")).startswith("build."), "get_build_info answers through invoke")
    check(s.get("loadingHidden") is True and s.get("injectedRan") is False,
          "the policy lets the entry page's inline script run and blocks injected ones")
    check(s.get("handlerVisible") is False, "the native message handler is hidden from the page's scripts")
    check(s.get("unknown") == {"err": "Command no_such_command not found"}, "unknown command refused")
    check(s.get("destroy") == {"err": "Command plugin:window|destroy not allowed by ACL"}, "ungranted plugin command refused")
    check("invalid args" in str(s.get("badArgs", {}).get("err")), "missing arguments refused")
    check("invalid args" in str(s.get("badPluginArgs", {}).get("err")), "mistyped plugin arguments refused")
    check(str(s.get("fsEscape", {}).get("err", "")).startswith("forbidden path: "), "file escape refused")
    check(str(s.get("httpScope", {}).get("err", "")).startswith("url not allowed on the configured scope: "),
          "HTTP scope refuses other hosts")
    check(s.get("opener") == {"err": "Not allowed to open url ftp://example.net/"}, "opener refuses ftp")
    check(s.get("event") == {"n": 1, "s": "</script>\u2028\""}, "native event reaches the page intact")
    check(s.get("closeRequested") == {"label": "main"} and s.get("visibleAfterClose") is True,
          "a close request reaches the page and the window stays")
    check(s.get("assetInside") == "loaded", "picture inside backgrounds loads through the asset protocol")
    check(s.get("assetOutside") == "error", "picture outside backgrounds is refused")
    check(s.get("login") == {"ok": None}, "the page opens the login window")
    check(str(s.get("loginNavigation", "")).startswith(f"http://127.0.0.1:{port}/remote"), "login window navigation reported")
    check(remote_reports and remote_reports[0].get("program") == "Command get_build_info not allowed by ACL"
          and remote_reports[0].get("plugin") == "Command plugin:event|emit not allowed by ACL",
          f"remote page refused every command ({remote_reports})")
    check(s.get("autostartFlag") == "true" and "检测到自启动" in log, "an autostart is written to the page's storage")
    check(s.get("second") == [EXE, link], f"second-instance carries the arguments ({s.get('second')})")
    check(s.get("deepLink") == [link] and s.get("current") == [link], "the link arrives as a newly opened link")
    check(s.get("registered") is True, "the URL scheme is registered")
    check(s.get("windowsAfterClose") == ["main"], "the login window closes")
    check(str(s.get("stayed", "")).startswith("app://localhost/") and len(remote_reports) == 1,
          "window main refuses to leave the embedded pages")
    check((w.get("width"), w.get("height")) == (1205, 650), f"window opens at 1205 x 650 ({w})")
    check(w.get("decorated") is False and w.get("resizable") is True, "no system title bar, resizable")
    check(shrunk.get("width", 0) >= 800 and shrunk.get("height", 0) >= 500, f"minimum size 800 x 500 holds ({shrunk})")

    desktop = os.path.join(home, ".local/share/applications", IDENTIFIER + ".desktop")
    # The program as the one Exec quoting writes it (quoted when its path
    # has a reserved character), then the link.
    exe = os.path.realpath(EXE)
    exec_line = f"Exec={exe} %u\n" if re.fullmatch(r"[^ \t\n\"'\\><~|&;$*?#()`%]+", exe) else f'Exec="{exe}" %u\n'
    check(os.path.exists(desktop) and exec_line in open(desktop).read(), "desktop entry with the launcher's Exec line")
    mimeapps = os.path.join(home, ".config/mimeapps.list")
    check(os.path.exists(mimeapps) and f"x-scheme-handler/pelmora={IDENTIFIER}.desktop" in open(mimeapps).read(),
          "mimeapps.list names the launcher for pelmora links")

    if os.path.exists(shot):
        os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
        shutil.copyfile(shot, SCREENSHOT)
    check(os.path.exists(shot), "screenshot taken")

    # Browser storage survives a restart; the views load in the real window.
    with open(script, "w") as f:
        f.write(VIEWS_SCRIPT)
    os.remove(report)
    again = subprocess.run([EXE], env=env, cwd=home, capture_output=True, text=True, timeout=240)
    result = json.load(open(report)) if os.path.exists(report) else {}
    s = result.get("script") or {}
    check(again.returncode == 0 and s.get("persisted") == "kept", f"browser storage persists ({s.get('persisted')})")
    for route, text in VIEW_TITLES.items():
        check(s.get("views", {}).get(route) == text, f"route {route} shows its view ({s.get('views', {}).get(route)})")

    # A data directory that cannot be made ends start-up with 101.
    broken_home = os.path.join(work, "broken")
    os.makedirs(broken_home)
    open(os.path.join(broken_home, "not-a-dir"), "w").close()
    broken_env = launcher_env(broken_home, runtime, {})
    broken_env["XDG_DATA_HOME"] = os.path.join(broken_home, "not-a-dir")
    failed = subprocess.run([EXE], env=broken_env, cwd=broken_home, capture_output=True, text=True, timeout=60)
    check(failed.returncode == 101 and "Failed to setup app: " in failed.stderr,
          f"a failed set-up exits with 101 ({failed.returncode}: {failed.stderr.strip()[-200:]})")

    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


main()
