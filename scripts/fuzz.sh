#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz/) and runs each for a fixed time,
# all at once, from its seed corpus (tests/fuzz/corpus/<name>/) and the
# inputs earlier runs in this tree found. An input that breaks a target is
# kept in build-fuzz/crashes/; copied to tests/fuzz/regressions/<name>/ it
# becomes a case that every build replays. The targets run offline
# (scripts/offline.sh): loopback only, the network guard watching.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
. "$root/scripts/env.sh"
seconds=${1:-60}
shift || true
tree="$root/build-fuzz"

if [ ! -f "$tree/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DPELMORA_FUZZ=ON \
    -DPELMORA_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
fi
cmake -S "$root" -B "$tree" >/dev/null
cmake --build "$tree" --parallel "${PELMORA_JOBS:-$(nproc)}" --target pelmora_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

mkdir -p "$tree/crashes" "$tree/logs"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$tree/found/$name"
  seeds=("$root/tests/fuzz/corpus/$name")
  [ -d "$root/tests/fuzz/regressions/$name" ] && seeds+=("$root/tests/fuzz/regressions/$name")
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash "$root/scripts/offline.sh" run "$tree" "$tree/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$tree/crashes/$name-" \
      "$tree/found/$name" "${seeds[@]}" >"$tree/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$tree/logs/${targets[$i]}.log" | grep -o '[0-9]*$') runs, no failure"
  else
    failed+=("${targets[$i]}")
    echo "fuzz: ${targets[$i]} FAILED; its log:"
    tail -n 60 "$tree/logs/${targets[$i]}.log"
  fi
done
# What the network guard recorded of the targets (nothing, or a failure).
(cd "$tree" && ctest --output-on-failure -L '^network_guard$') || failed+=(network_stays_local)
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failing inputs are in $tree/crashes/ (copy each to tests/fuzz/regressions/<target>/)"
  exit 1
fi
