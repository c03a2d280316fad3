#!/usr/bin/env python3
"""The real launcher saves what its page downloads: into the XDG download
folder, under a name of its own when the name is taken, and tells the page
how it went.

  download_test.py <pelmora_dkz>
"""
import os
import shutil
import sys

from launcher_run import new_home, run_page_script

EXE = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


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
out.stayed = location.href;
return out;
"""


def main():
    work, home, runtime = new_home("pelmora-download-")
    saved = os.path.join(home, "Saved Files")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Saved Files"\n')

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

    # A download folder that cannot be made: the page hears of the failure.
    shutil.rmtree(saved)
    open(saved, "w").close()
    code, result, output = run_page_script(EXE, work, home, runtime, SCRIPT)
    failed = (result.get("script") or {}).get("first") or {}
    check(failed.get("kind") == "failed" and failed.get("error", "").startswith("cannot create the download folder"), f"a folder that cannot be made is reported ({failed})")
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


main()
