#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh"
. "$root/scripts/env.sh"
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
