#!/usr/bin/env bash
# Sets up the machine, builds, and starts the launcher.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh"
exec "$root/build/pelmora_dkz" "$@"
