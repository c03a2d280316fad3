#!/usr/bin/env bash
# Sets up the machine and builds into build/: every target (the launcher,
# its page, the tests, the benchmarks), or only the targets named.
#   scripts/build.sh [target...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
. "$root/scripts/env.sh"
cmake -S "$root" -B "$root/build" -G Ninja
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$root/build" --parallel "$(nproc)" "${targets[@]}"
