#!/usr/bin/env bash
# Sets up the machine, builds everything, and runs every test inside a
# network namespace that has only loopback, with the network guard watching
# (scripts/offline.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh"
. "$root/scripts/env.sh"
bash "$root/scripts/offline.sh" ctest "$root/build" --output-on-failure --parallel "$(nproc)" --timeout 600
