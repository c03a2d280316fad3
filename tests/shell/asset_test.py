#!/usr/bin/env python3
"""The real launcher serves background pictures through the asset protocol:
a picture within the upload limit loads, one larger than it is refused
before it is read (a 400 MB file does not hold the window), and a file that
is no picture is refused.

  asset_test.py <pelmora_dkz>
"""
import os
import shutil
import struct
import sys
import zlib

from launcher_run import check, end_checks, new_home, run_page_script

EXE = sys.argv[1]


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# Loads each picture into an <img> and reports its size, or "error"; a
# command answered while the large one is asked for shows the window free.
SCRIPT = r"""
const P = window.__PELMORA__;
const load = path => new Promise(resolve => {
  const img = new Image();
  const timer = setTimeout(() => resolve('timeout'), 30000);
  img.onload = () => { clearTimeout(timer); resolve(img.naturalWidth + 'x' + img.naturalHeight); };
  img.onerror = () => { clearTimeout(timer); resolve('error'); };
  img.src = P.convertFileSrc(path);
});
const dir = await P.invoke('plugin:path|resolve_directory', { directory: 'AppData' });
const at = name => dir + '/backgrounds/' + name;
const out = {};
out.small = await load(at('small.png'));
out.nearLimit = await load(at('near-limit.png'));
const huge = load(at('huge.png'));
out.answeredMeanwhile = await P.invoke('plugin:app|version').then(() => true, () => false);
out.huge = await huge;
out.overLimit = await load(at('over-limit.png'));
out.text = await load(at('notes.png'));
out.outside = await load(dir + '/config.json');
return out;
"""


def main():
    work, home, runtime = new_home("pelmora-asset-")
    data = os.path.join(home, ".local", "state", "com.pm-dkz.app")
    backgrounds = os.path.join(data, "backgrounds")
    os.makedirs(backgrounds)
    picture = png(3, 2)
    with open(os.path.join(backgrounds, "small.png"), "wb") as f:
        f.write(picture)
    limit = 10 * 1024 * 1024
    # Trailing bytes after the picture's end do not keep it from showing.
    with open(os.path.join(backgrounds, "near-limit.png"), "wb") as f:
        f.write(picture + b"\0" * (limit - len(picture)))
    with open(os.path.join(backgrounds, "over-limit.png"), "wb") as f:
        f.write(picture + b"\0" * (limit + 1 - len(picture)))
    with open(os.path.join(backgrounds, "huge.png"), "wb") as f:
        f.write(picture)
        f.truncate(400 * 1024 * 1024)  # sparse: no 400 MB on the disk
    with open(os.path.join(backgrounds, "notes.png"), "w") as f:
        f.write("not a picture\n")
    with open(os.path.join(data, "config.json"), "w") as f:
        f.write("{}")

    code, result, output = run_page_script(EXE, work, home, runtime, SCRIPT)
    s = result.get("script") or {}
    print(s)
    if not s:
        print(output[-3000:])
    check(s.get("small") == "3x2", f"a small picture loads ({s.get('small')})")
    check(s.get("nearLimit") == "3x2", f"a picture of exactly 10 MB loads ({s.get('nearLimit')})")
    check(s.get("overLimit") == "error", f"a picture of 10 MB and a byte is refused ({s.get('overLimit')})")
    check(s.get("huge") == "error", f"a 400 MB picture is refused ({s.get('huge')})")
    check(s.get("answeredMeanwhile") is True, "commands are answered while it is asked for")
    check(s.get("text") == "error", f"a file that is no picture is refused ({s.get('text')})")
    check(s.get("outside") == "error", f"a file outside the backgrounds is refused ({s.get('outside')})")
    shutil.rmtree(work, ignore_errors=True)
    end_checks()


main()
