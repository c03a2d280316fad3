#!/usr/bin/env bash
# Installs the tools of the Windows cross-build and builds the libraries it
# links: zlib comes from Debian's mingw-w64 package; libsodium, zstd, bzip2
# and brotli are built from Debian's own source packages with the mingw-w64
# toolchain into <build>/deps/prefix, together with GoogleTest from Debian's
# sources and the header-only fmt and nlohmann-json of the host.
# Safe to run again: it installs only what is missing and rebuilds a library
# only when its source version changes.
#
#   scripts/windows-deps.sh [BUILD_DIR]      (default: build-win)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win}")
deps=$build/deps
prefix=$deps/prefix
jobs=${PELMORA_JOBS:-4}
host=x86_64-w64-mingw32

debian_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  autoconf automake libtool make dpkg-dev
  cmake ninja-build pkg-config python3 minisign
  libfmt-dev nlohmann-json3-dev googletest
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

lists_updated=0
update_lists() {
  if [ "$lists_updated" -eq 0 ]; then
    as_root apt-get update
    lists_updated=1
  fi
}

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-deps: installing ${missing[*]}"
  update_lists
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Source packages need deb-src entries. Where the machine lists Debian's
# archive for binary packages only, the same mirrors and suites are added
# for sources, in a file of our own.
src_list=/etc/apt/sources.list.d/pelmora-deb-src.sources
wanted_src=$(mktemp)
trap 'rm -f "$wanted_src"' EXIT
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] && [ "$file" != "$src_list" ] || continue
  # Each stanza that names Debian's archive with Types: deb only becomes a
  # deb-src stanza with the same URIs, suites, components and key.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ && /debian-archive-keyring|\/debian(-security)?\/?[ \t]*(\n|$)/ {
         out = ""
         n = split($0, lines, "\n")
         for (i = 1; i <= n; i++) {
           if (lines[i] ~ /^#/) continue
           if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
           out = out lines[i] "\n"
         }
         printf "%s\n", out
       }' "$file" >> "$wanted_src"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n -E 's/^deb[ \t]+((\[[^]]*\][ \t]+)?[^ \t]*\/debian(-security)?\/?[ \t].*)$/deb-src \1/p' \
    /etc/apt/sources.list >> "$wanted_src"
fi
if [ -s "$wanted_src" ] && ! cmp -s "$wanted_src" "$src_list" 2>/dev/null; then
  if grep -q '^Types:' "$wanted_src"; then target=$src_list; else target=${src_list%.sources}.list; fi
  echo "windows-deps: adding source entries in $target"
  as_root install -m 0644 "$wanted_src" "$target"
  lists_updated=0
  update_lists
elif ! apt-cache showsrc libsodium >/dev/null 2>&1 || [ -z "$(apt-cache showsrc libsodium 2>/dev/null)" ]; then
  update_lists
fi

mkdir -p "$deps/src" "$prefix/include" "$prefix/lib/pkgconfig"

# The versions that apt offers for source package $1, newest first.
source_versions() {
  apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -u | python3 -c 'import sys, functools, subprocess
vs = [l.strip() for l in sys.stdin if l.strip()]
def cmp(a, b):
    if a == b: return 0
    return -1 if subprocess.run(["dpkg", "--compare-versions", a, "lt", b]).returncode == 0 else 1
print("\n".join(sorted(vs, key=functools.cmp_to_key(cmp), reverse=True)))'
}

# The version of source package $1 to build: the newest one that its mirror
# serves (a security mirror may list sources that it does not serve; such a
# version is remembered and not asked for again). Unpacks it with Debian's
# patches applied into $deps/src/$1-<version> unless that exists.
pick_source() {
  local name=$1 version dir
  while read -r version; do
    [ -n "$version" ] || continue
    dir=$deps/src/$name-$version
    if [ -f "$dir/.unpacked" ]; then
      printf '%s\n' "$version"
      return
    fi
    [ -f "$deps/src/.unfetchable-$name-$version" ] && continue
    rm -rf "$dir" "$deps/src/download-$name"
    mkdir -p "$deps/src/download-$name"
    if (cd "$deps/src/download-$name" && apt-get source --only-source -q "$name=$version" >&2); then
      mv "$(find "$deps/src/download-$name" -mindepth 1 -maxdepth 1 -type d | head -n1)" "$dir"
      rm -rf "$deps/src/download-$name"
      touch "$dir/.unpacked"
      printf '%s\n' "$version"
      return
    fi
    rm -rf "$deps/src/download-$name"
    echo "windows-deps: source $name $version is not served; trying an older one" >&2
    touch "$deps/src/.unfetchable-$name-$version"
  done < <(source_versions "$name")
  echo "windows-deps: no source package $name could be fetched" >&2
  exit 1
}

# True when library $1 is already built from source version $2.
built() { [ -f "$prefix/.built-$1" ] && [ "$(cat "$prefix/.built-$1")" = "$2" ]; }
mark_built() { printf '%s\n' "$2" > "$prefix/.built-$1"; }

toolchain=$root/cmake/windows/toolchain-mingw64.cmake
cmake_build() {  # source folder, build folder, extra options...
  local src=$1 out=$2
  shift 2
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DPELMORA_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$out" --parallel "$jobs" >/dev/null
  cmake --install "$out" >/dev/null
}

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib

# libsodium: autotools; Debian's source has no generated configure script.
version=$(pick_source libsodium)
src=$deps/src/libsodium-$version
if ! built libsodium "$version"; then
  echo "windows-deps: building libsodium $version"
  (
    cd "$src"
    [ -x configure ] || autoreconf -fi >/dev/null 2>&1
    rm -rf "$deps/build-libsodium" && mkdir -p "$deps/build-libsodium" && cd "$deps/build-libsodium"
    "$src/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking --with-pic=no >/dev/null
    make -j"$jobs" >/dev/null
    make install >/dev/null
  )
  mark_built libsodium "$version"
fi

# zstd: its CMake project, library only.
version=$(pick_source libzstd)
src=$deps/src/libzstd-$version
if ! built zstd "$version"; then
  echo "windows-deps: building zstd $version"
  cmake_build "$src/build/cmake" "$deps/build-zstd" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
  mark_built zstd "$version"
fi

# bzip2: a plain Makefile; only the static library and its header.
version=$(pick_source bzip2)
src=$deps/src/bzip2-$version
if ! built bzip2 "$version"; then
  echo "windows-deps: building bzip2 $version"
  rm -rf "$deps/build-bzip2" && cp -a "$src" "$deps/build-bzip2"
  make -C "$deps/build-bzip2" -j"$jobs" CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" \
    libbz2.a >/dev/null
  install -m 0644 "$deps/build-bzip2/libbz2.a" "$prefix/lib/libbz2.a"
  install -m 0644 "$deps/build-bzip2/bzlib.h" "$prefix/include/bzlib.h"
  mark_built bzip2 "$version"
fi

# brotli: its CMake project always builds shared libraries too; their import
# libraries would win over the static ones at link time, so the static
# archives take the plain names and the import libraries and DLLs go.
version=$(pick_source brotli)
src=$deps/src/brotli-$version
if ! built brotli "$version"; then
  echo "windows-deps: building brotli $version"
  cmake_build "$src" "$deps/build-brotli" -DBROTLI_DISABLE_TESTS=ON
  for lib in brotlicommon brotlidec brotlienc; do
    if [ -f "$prefix/lib/lib$lib-static.a" ]; then
      mv -f "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
    fi
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll" "$prefix/bin/$lib.dll"
    # A static library needs what its DLL kept to itself.
    [ ! -f "$prefix/lib/pkgconfig/lib$lib.pc" ] || sed -i 's/^Requires.private:/Requires:/' "$prefix/lib/pkgconfig/lib$lib.pc"
  done
  mark_built brotli "$version"
fi

# GoogleTest from Debian's googletest package (its sources in /usr/src).
version=$(dpkg-query -W -f='${Version}' googletest)
if ! built googletest "$version"; then
  echo "windows-deps: building googletest $version"
  cmake_build /usr/src/googletest "$deps/build-googletest" -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON \
    -DBUILD_GMOCK=ON
  mark_built googletest "$version"
fi

# The header-only libraries of the host, by themselves (never /usr/include
# as a whole, whose C library headers are not the cross compiler's).
for dir in nlohmann fmt; do
  rm -rf "$prefix/include/$dir"
  cp -a "/usr/include/$dir" "$prefix/include/$dir"
done

echo "windows-deps: libraries ready in $prefix"
