#!/usr/bin/env bash
# Cross-builds the native core, its Windows backends and their tests into
# build-win/ with Debian's mingw-w64, and runs the tests under Wine; the
# page's browser tests run here in Chromium against the Windows test host
# under Wine (ctest -R _wine; cases Wine cannot run say why they are skipped).
#
#   scripts/test-windows.sh            (PELMORA_JOBS=4 by default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELMORA_WINDOWS_BUILD:-$root/build-win}
jobs=${PELMORA_JOBS:-4}

# The page's tools and Chromium (the page is built and tested here too).
bash "$root/scripts/setup.sh"
. "$root/scripts/env.sh"
bash "$root/scripts/windows-deps.sh" "$build"

# A Wine prefix of the build's own; the build itself runs programs under
# Wine (the asset packer, the test discovery), so the server is started
# first and kept until the end.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
mkdir -p "$WINEPREFIX"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wineserver" -p || true  # one that is already running for this prefix serves as well
"$wine" wineboot -i >/dev/null 2>&1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/toolchain-mingw64.cmake" \
  -DPELMORA_WINDOWS_DEPS="$build/deps/prefix" -DPELMORA_WINEPREFIX="$WINEPREFIX"
cmake --build "$build" --parallel "$jobs"
# Offline (scripts/offline.sh): loopback only, the network guard watching
# the Linux processes (Wine's included). Calls of the Windows programs may
# pass the guard by; the namespace stops them all the same.
# Wine makes its programs' sockets in its server: the build's server ends
# here, so that the tests' own one starts inside the test namespace, where
# the browser tests reach the Windows test host.
"$wineserver" -k 2>/dev/null || true
bash "$root/scripts/offline.sh" ctest "$build" --output-on-failure --parallel "$jobs" --timeout 600
