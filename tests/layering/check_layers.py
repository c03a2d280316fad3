#!/usr/bin/env python3
"""Checks that includes in src/ point down the layers.

core, platform, settings, the areas (tunnels, account, network, system,
update), app and shell, in that order: a file may include its own layer and
those below it, an area may include another area, and nothing below app
includes app or shell. Prints each include that points up and fails when there is one.
"""
import pathlib
import re
import sys

LAYERS = {
    "core": 0,
    "platform": 1,
    "settings": 2,
    "tunnels": 3,
    "account": 3,
    "network": 3,
    "system": 3,
    "update": 3,
    "app": 4,
    "shell": 5,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def main(source_root: pathlib.Path) -> int:
    faults = []
    for path in sorted(source_root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".c") or not path.is_file():
            continue
        relative = path.relative_to(source_root)
        if len(relative.parts) < 2:
            continue  # main.cpp sits on top of every layer
        layer = relative.parts[0]
        if layer not in LAYERS:
            faults.append(f"{relative}: the folder `{layer}` has no place in the layers")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) not in LAYERS:
                continue
            target = match.group(1)
            if LAYERS[target] > LAYERS[layer]:
                faults.append(f"{relative}:{number}: `{layer}` includes the higher layer `{target}`: {line.strip()}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
