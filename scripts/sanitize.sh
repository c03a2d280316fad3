#!/usr/bin/env bash
# Builds the native tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/) and runs them all, then builds them with ThreadSanitizer
# (build-tsan/) and runs the tests of the threaded parts. Every program the
# tests start is built the same way; a report from any of them, or from a
# child whose output a test swallows, fails the run. The tests run offline
# (scripts/offline.sh): loopback only, the network guard watching.
# Usage: scripts/sanitize.sh [asan|tsan]...   (both when none is named)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
. "$root/scripts/env.sh"
jobs=${PELMORA_JOBS:-$(nproc)}

# The tests of the parts where threads meet: the tunnel registry and its
# readers, the settings store, the installer, the callback server, the
# worker pool and the environment guard.
threaded='^(FrpcProcesses|KillAllProcesses|QuitKeepingTunnels|StartFrpcInstance|StopFrpcInstance|OutputReaders|ConfigStoreTest|EnvCommands|Installer|OAuthCallbackServer|TaskPool|Environment|StalledServers)\.'

run() {
  local kind=$1 flags=$2 tree="$root/build-$1"
  shift 2
  cmake -S "$root" -B "$tree" -G Ninja -DPELMORA_SANITIZE="$flags" >/dev/null
  cmake --build "$tree" --parallel "$jobs" --target pelmora_unit_tests pelmora_fuzz_targets
  local reports="$tree/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  local status=0
  (
    cd "$tree"
    export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:verify_asan_link_order=0"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1"
    bash "$root/scripts/offline.sh" ctest "$tree" --output-on-failure --parallel "$jobs" --timeout 600 -L native "$@"
  ) || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitize: $kind reports:"
    cat "$reports"/*
    status=1
  fi
  [ "$status" -eq 0 ] || { echo "sanitize: the $kind run failed"; return 1; }
  echo "sanitize: the $kind run is clean"
}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
for kind in "${kinds[@]}"; do
  case $kind in
    asan) run asan address,undefined ;;
    tsan) run tsan thread -R "$threaded" ;;
    *) echo "sanitize: unknown run $kind" >&2; exit 2 ;;
  esac
done
