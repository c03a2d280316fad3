#!/usr/bin/env bash
# Installs everything the launcher needs to build and test on Debian 12.
# Safe to run again: it installs only what is missing and updates the package
# lists at most once per run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

debian_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsodium-dev
  zlib1g-dev libbz2-dev libzstd-dev libarchive-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  xvfb xauth x11-utils imagemagick dbus-x11 at-spi2-core
  chromium fonts-noto-cjk
  minisign unzip zip xdg-utils desktop-file-utils
  python3
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The front-end tools want Node.js 20 or later; Debian 12 ships 18. Where the
# machine's Node is older, bring Node 20 from the npm registry's `node` package.
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  [ ${#missing[@]} -gt 0 ] || as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi
if [ "$(node_major)" -lt 20 ]; then
  tools="$root/.tools/node"
  if [ ! -x "$tools/node_modules/node/bin/node" ]; then
    mkdir -p "$tools"
    (cd "$tools" && npm init -y >/dev/null && npm install --no-audit --no-fund node@20)
  fi
  export PATH="$tools/node_modules/node/bin:$tools/node_modules/.bin:$PATH"
fi

if [ -f "$root/ui/package.json" ]; then
  lock="$root/ui/package-lock.json"
  stamp="$root/ui/node_modules/.setup-stamp"
  if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
    (cd "$root/ui" && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi
