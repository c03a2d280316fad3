#!/usr/bin/env python3
"""The real launcher on a desktop whose session bus has no tray host (no
StatusNotifier watcher): "最小化到托盘" minimises the window instead of
hiding it for good and says so, and a second start without a link brings
the minimised window back and focuses it.

  no_tray_host_test.py <pelmora_dkz>
"""
import json
import os
import shutil
import subprocess
import sys

import mini_wm
from launcher_run import check, end_checks, launcher_env, new_home, start_in_background, wait_for_file

EXE = sys.argv[1]
IDENTIFIER = "com.pm-dkz.app"

# Every limit only ends a wait that has failed: a loaded machine can take
# seconds for what takes milliseconds on an idle one.
SCRIPT = r"""
const P = window.__PELMORA__;
const LIMIT = 60000;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const settle = p => p.then(v => ({ ok: v }), e => ({ err: e }));
const until = async (check, ms = LIMIT) => {
  const end = Date.now() + ms;
  let value = await check();
  while (!value && Date.now() < end) { await sleep(50); value = await check(); }
  return value;
};
const wait = (p, ms = LIMIT) => Promise.race([p, sleep(ms).then(() => 'timeout')]);
const state = async () => ({
  visible: await P.invoke('plugin:window|is_visible', {}),
  minimized: await P.invoke('plugin:window|is_minimized', {}),
  focused: await P.invoke('plugin:window|is_focused', {}),
});
const out = {};

const close = await until(() => document.querySelector('.app-header .close-button'));
out.focusedAtStart = await until(async () => (await state()).focused);
// The shell itself refuses to hide the main window.
out.hide = await settle(P.invoke('plugin:window|hide', {}));

close.click();
const choice = await until(() => [...document.querySelectorAll('.n-dialog button')]
  .find(b => b.textContent.trim() === '最小化到托盘'));
choice.click();
out.told = await until(() => [...document.querySelectorAll('.n-message')]
  .map(m => m.textContent.trim()).find(t => t.includes('托盘')) || null);
out.minimized = await until(async () => { const s = await state(); return s.minimized ? s : null; });

let focused;
const focus = new Promise(r => { focused = r; });
await P.listen('window://focus', e => { if (e.payload.label === 'main') focused(true); });
let handed;
const second = new Promise(r => { handed = r; });
await P.listen('second-instance', e => handed(e.payload));
const logDir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppLog' });
await P.invoke('plugin:fs|mkdir', { path: logDir, options: { recursive: true } });
await P.invoke('plugin:fs|write_text_file', { path: logDir + '/ready', data: '1' });

out.second = await wait(second, 3 * LIMIT);
out.focusEvent = await wait(focus);
out.restored = await until(async () => { const s = await state(); return s.visible && !s.minimized && s.focused ? s : null; })
  || await state();
return out;
"""


def main():
    actions = mini_wm.start()
    work, home, runtime = new_home("pelmora-no-tray-")
    script, report = os.path.join(work, "script.js"), os.path.join(work, "report.json")
    with open(script, "w") as f:
        f.write(SCRIPT)
    env = launcher_env(home, runtime, {"PELMORA_SHELL_TEST_SCRIPT": script, "PELMORA_SHELL_TEST_REPORT": report,
                                       "PELMORA_SHELL_TEST_SCREENSHOT": os.path.join(work, "shot.png")})
    first, output = start_in_background([EXE], env, home)
    ready = os.path.join(home, ".local/state", IDENTIFIER, "logs", "ready")
    if not check(wait_for_file(ready, first), "the page minimised the window and waits for the second start"):
        first.kill()
        first.wait()
        print(json.load(open(report)) if os.path.exists(report) else "no report", "".join(output)[-3000:])
        end_checks()
    second = subprocess.run([EXE], env=launcher_env(home, runtime), cwd="/", capture_output=True, text=True,
                            timeout=60)
    check(second.returncode == 0, f"the second start hands over and exits 0 (got {second.returncode})")

    try:
        code = first.wait(timeout=180)
    except subprocess.TimeoutExpired:
        first.kill()
        code = "timeout"
    check(code == 0, f"the first instance ends with 0 (got {code})")
    result = json.load(open(report)) if os.path.exists(report) else {}
    s = result.get("script") or {}
    if not s:
        print(result, "".join(output)[-3000:])

    check(s.get("focusedAtStart") is True, "the window has the focus at start")
    check(s.get("hide") == {"err": "未检测到系统托盘"}, f"hiding window main is refused without a tray host ({s.get('hide')})")
    check(s.get("told") == "未检测到系统托盘，窗口已最小化到任务栏", f"the page says what it did instead ({s.get('told')})")
    check(s.get("minimized") == {"visible": True, "minimized": True, "focused": False},
          f"the window is minimised, not hidden ({s.get('minimized')})")
    check("iconify" in actions, f"the window asked the desktop to iconify it ({actions})")
    check(s.get("second") == [EXE], f"the second start reaches the page ({s.get('second')})")
    check(s.get("focusEvent") is True, "the main window gets the focus back")
    check(s.get("restored") == {"visible": True, "minimized": False, "focused": True},
          f"the second start shows the window again ({s.get('restored')})")

    shutil.rmtree(work, ignore_errors=True)
    end_checks()


main()
