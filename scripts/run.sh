#!/usr/bin/env bash
# Sets up the machine, builds the launcher and the page it embeds (nothing
# of the tests or benchmarks), and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh" pelmora_dkz
exec "$root/build/pelmora_dkz" "$@"
