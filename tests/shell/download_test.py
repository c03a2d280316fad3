#!/usr/bin/env python3
"""The real launcher saves what its page downloads: into the XDG download
folder, under a name of its own when the name is taken, and tells the page
how it went; the log view's export lands there with its header and lines.

  download_test.py <pelmora_dkz>
"""
import json
import os
import re
import shutil
import sys

from launcher_run import check, end_checks, new_home, run_page_script

EXE = sys.argv[1]


# Downloads the same text twice under one name, then a name with folders in it.
SCRIPT = r"""
const P = window.__PELMORA__;
const outcome = (url, name) => new Promise(resolve => {
  const ids = [];
  const done = (kind, e) => { if (e.payload.url === url) { ids.forEach(([n, id]) => P.unlisten(n, id)); resolve({ kind, ...e.payload }); } };
  Promise.all([
    P.listen('download://finished', e => done('finished', e)).then(id => ids.push(['download://finished', id])),
    P.listen('download://failed', e => done('failed', e)).then(id => ids.push(['download://failed', id])),
  ]).then(() => {
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  });
});
const save = async (name, text) => {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  return Promise.race([outcome(url, name), new Promise(r => setTimeout(() => r('timeout'), 20000))]);
};
const out = { savesDownloads: P.savesDownloads === true };
out.first = await save('pelmora-logs-#12.txt', 'header\nline 一\n');
out.second = await save('pelmora-logs-#12.txt', 'second\n');
out.folders = await save('../../escape.txt', 'x');
out.dangling = await save('dangling.txt', 'through the link?');
out.stayed = location.href;
return out;
"""

# The log view's "保存日志" with a system line and a tunnel line in the log.
EXPORT_SCRIPT = r"""
const P = window.__PELMORA__;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const until = async (test, ms = 20000) => { const end = Date.now() + ms; while (!test() && Date.now() < end) await sleep(50); return test(); };
await sleep(1500);
location.hash = '#/frpc';
await until(() => document.querySelector('[data-testid="log-area"]'));
await P.emit('log', { message: 'export check 一 <b>bold</b>' });
await until(() => document.querySelector('[data-testid="log-area"]').textContent.includes('export check'));
const messages = () => [...document.querySelectorAll('.n-message')].map(e => e.textContent).join('|');
document.querySelector('.log-save').click();
await until(() => /日志已成功保存|保存日志失败/.test(messages()));
return { messages: messages(), shown: document.querySelector('[data-testid="log-area"]').textContent };
"""


def check_export(work, home, runtime, saved):
    data = os.path.join(home, ".local", "share", "com.pm-dkz.app")
    os.makedirs(data, exist_ok=True)
    client = os.path.join(data, "frpc_linux_amd64")
    with open(client, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(client, 0o755)
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"config_version": 2, "frpc_filename": "frpc_linux_amd64"}, f)
    code, result, output = run_page_script(EXE, work, home, runtime, EXPORT_SCRIPT)
    s = result.get("script") or {}
    if not s:
        print(result, output[-3000:])
    check("日志已成功保存到默认下载位置" in s.get("messages", ""), f"the view says the log was saved ({s.get('messages')})")
    names = [n for n in os.listdir(saved) if n.startswith("pelmora-dkz-logs-")] if os.path.isdir(saved) else []
    check(len(names) == 1 and re.fullmatch(r"pelmora-dkz-logs-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.txt", names[0]) is not None,
          f"one export named by its UTC time ({names})")
    if len(names) != 1:
        return
    text = open(os.path.join(saved, names[0]), encoding="utf-8").read()
    head, _, body = text.partition("=" * 80 + "\n\n")
    lines = head.split("\n")
    check(lines[0] == "Pelmora 跨平台启动器 日志文件" and lines[1].startswith("DKZ版本: Beta v")
          and lines[2].startswith("生成时间: ") and lines[3].startswith("平台: ") and lines[4].startswith("用户代理: ")
          and lines[5] == "日志范围: 全部隧道", f"the header names the launcher, its version, time and scope ({lines[:6]})")
    count = sum(1 for line in body.split("\n") if line.strip())
    check(lines[6] == f"日志条目数: {count}" and count >= 2, f"the header counts the lines ({lines[6]}, {count})")
    check("[系统] export check 一 <b>bold</b>" in body and "日志系统已启动" in body,
          "the body holds the lines as plain text, outside markup as its characters")


def main():
    work, home, runtime = new_home("pelmora-download-")
    saved = os.path.join(home, "Saved Files")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Saved Files"\n')

    # A dangling link with a name the page asks for points out of the folder.
    os.makedirs(saved)
    planted = os.path.join(home, ".config", "autostart", "planted.desktop")
    os.symlink(planted, os.path.join(saved, "dangling.txt"))
    code, result, output = run_page_script(EXE, work, home, runtime, SCRIPT)
    check(code == 0, f"the launcher ends with 0 (got {code})")
    s = result.get("script") or {}
    print(s)
    if not s:
        print(output[-3000:])
    check(s.get("savesDownloads") is True, "the page learns that the shell saves downloads")
    first, second, folders = s.get("first") or {}, s.get("second") or {}, s.get("folders") or {}
    check(first.get("kind") == "finished" and first.get("path") == os.path.join(saved, "pelmora-logs-#12.txt"),
          f"the first download lands in the XDG download folder ({first})")
    check(os.path.exists(first.get("path", "/nonexistent")) and
          open(first["path"], encoding="utf-8").read() == "header\nline 一\n", "the file holds the page's text")
    check(second.get("kind") == "finished" and second.get("path") == os.path.join(saved, "pelmora-logs-#12 (1).txt")
          and open(second["path"]).read() == "second\n", f"a taken name gets a number ({second})")
    check(folders.get("kind") == "finished" and folders.get("path") == os.path.join(saved, "escape.txt"),
          f"a name with folders stays in the download folder ({folders})")
    check(str(s.get("stayed", "")).startswith("app://localhost/"), "the page stays where it was")
    dangling = s.get("dangling") or {}
    check(dangling.get("kind") == "finished" and dangling.get("path") == os.path.join(saved, "dangling (1).txt")
          and open(dangling["path"]).read() == "through the link?", f"a dangling link's name is taken ({dangling})")
    check(not os.path.lexists(planted) and os.path.islink(os.path.join(saved, "dangling.txt")),
          "nothing is written through the link")

    check_export(work, home, runtime, saved)

    # A download folder that cannot be made: the page hears of the failure.
    shutil.rmtree(saved)
    open(saved, "w").close()
    code, result, output = run_page_script(EXE, work, home, runtime, SCRIPT)
    failed = (result.get("script") or {}).get("first") or {}
    check(failed.get("kind") == "failed" and failed.get("error", "").startswith("cannot create the download folder"), f"a folder that cannot be made is reported ({failed})")
    shutil.rmtree(work, ignore_errors=True)
    end_checks()


main()
