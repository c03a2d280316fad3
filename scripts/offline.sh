#!/usr/bin/env bash
# Runs tests the way every test run here goes: inside a network namespace of
# its own that has only loopback, with the network guard (tests/net_guard/)
# preloaded into every process, which refuses and records in
# TREE/net-guard/record each look-up of an outside name and each connection
# beyond 127.0.0.1. Where the system refuses a namespace of our own, it says
# so and runs on the machine's network, the guard still in place.
#
#   scripts/offline.sh ctest TREE [ctest argument...]
#       the tests of TREE (ctest), then the entry `network_stays_local`,
#       which fails on a record that is not empty, naming the callers
#   scripts/offline.sh run TREE command [argument...]
#       any command (the check is then the caller's: ctest -L network_guard)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:?usage: offline.sh ctest|run TREE ...}
tree=$(realpath -m "${2:?usage: offline.sh ctest|run TREE ...}")
shift 2

guard=$tree/net-guard/net_guard.so
source=$root/tests/net_guard/net_guard.c
if [ ! -f "$guard" ] || [ "$source" -nt "$guard" ]; then
  mkdir -p "$tree/net-guard"
  # Built aside and moved into place: runs that start at once may all build it.
  cc -O2 -Wall -fPIC -shared -o "$guard.$$" "$source" -ldl
  mv -f "$guard.$$" "$guard"
fi

offline() {
  PELMORA_NET_GUARD_RECORD=$tree/net-guard/record LD_PRELOAD="$guard${LD_PRELOAD:+:$LD_PRELOAD}" \
    "$@"
}
if unshare --net true 2>/dev/null; then
  offline() {
    PELMORA_NET_GUARD_RECORD=$tree/net-guard/record LD_PRELOAD="$guard${LD_PRELOAD:+:$LD_PRELOAD}" \
      unshare --net -- sh -c 'ip link set lo up && exec "$@"' offline "$@"
  }
else
  echo "offline: this system refuses a network namespace of our own (unshare --net); the tests run on the machine's network, the guard still refusing and recording"
fi

case $mode in
  run) offline "$@" ;;
  ctest)
    cd "$tree"
    status=0
    offline ctest "$@" -LE '^network_guard$' || status=$?
    ctest --output-on-failure -L '^network_guard$' || status=1
    exit "$status"
    ;;
  *) echo "offline: unknown mode $mode" >&2; exit 2 ;;
esac
