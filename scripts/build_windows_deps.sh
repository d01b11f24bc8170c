#!/usr/bin/env bash
# build_windows_deps.sh: the QR library (libqrencode) and the PNG writer
# (libpng) that the Windows command line draws the checkout symbol with,
# cross-built with mingw-w64 as static libraries into build-windeps/i686/ and
# build-windeps/x86_64/ (include/, lib/). Debian ships no mingw build of
# them: they are built from the upstream sources of the versions Debian 12
# ships, fetched with apt's own tools from Debian's source index (each
# file's SHA-256 checked against the signed index) into build-windeps/src/.
# zlib comes built from Debian (libz-mingw-w64-dev) and is linked statically.
#
# A second run with the same versions does nothing. Quiet on success; on
# failure the output of the failing step goes to standard error.
#
#   NORVIK_DEBIAN_MIRROR  the Debian archive to fetch from
#                         (default http://deb.debian.org/debian)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-windeps"
mirror="${NORVIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite=bookworm
source "$root/scripts/lib.sh"
jobs=$(norvik_jobs)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

quietly() {
    if ! "$@" >"$log" 2>&1; then
        echo "build_windows_deps.sh: $* failed:" >&2
        cat "$log" >&2
        exit 1
    fi
}

# apt's options for a private list of source indexes, so that the system's
# own apt configuration stays as it is.
apt_dir="$out/apt"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists" -o Dir::State::Status=/dev/null)

# upstream_tarball PACKAGE: fetches the package's upstream source (the
# .orig tarball) into src/ and prints its file name.
upstream_tarball() {
    local record directory file hash
    record="$(apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | awk '/^$/ { exit } { print }')"
    directory="$(sed -n 's/^Directory: //p' <<<"$record")"
    read -r hash _ file < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && $3 ~ /\.orig\.tar\./ { print; exit }' <<<"$record")
    [[ -n "$directory" && -n "$file" && -n "$hash" ]] || { echo "build_windows_deps.sh: no source of $1 in $mirror $suite" >&2; exit 1; }
    if [[ ! -f "$out/src/$file" ]]; then
        quietly /usr/lib/apt/apt-helper download-file "$mirror/$directory/$file" "$out/src/$file" "SHA256:$hash"
    fi
    echo "$file"
}

# unpacked TARBALL: the folder the tarball unpacks to in src/.
unpacked() {
    local top
    top="$(tar -tf "$out/src/$1" | head -n 1)"
    top="${top%%/*}"
    [[ -d "$out/src/$top" ]] || quietly tar -xf "$out/src/$1" -C "$out/src"
    echo "$out/src/$top"
}

mkdir -p "$apt_dir/lists/partial" "$out/src"
echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
wanted="$(cat "$out/src/versions" 2>/dev/null || true)"
if [[ -z "$wanted" ]] || ! ls "$out"/src/*.orig.tar.* >/dev/null 2>&1; then
    quietly apt-get "${apt_options[@]}" update
    qrencode_tarball="$(upstream_tarball qrencode)"
    libpng_tarball="$(upstream_tarball libpng1.6)"
    printf '%s\n%s\n' "$qrencode_tarball" "$libpng_tarball" >"$out/src/versions"
fi
{ read -r qrencode_tarball; read -r libpng_tarball; } <"$out/src/versions"
qrencode_source="$(unpacked "$qrencode_tarball")"
libpng_source="$(unpacked "$libpng_tarball")"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# build ARCH: both libraries of one architecture into build-windeps/ARCH.
build() {
    local arch="$1" triplet="$1-w64-mingw32"
    local prefix="$out/$arch" stamp="$out/$arch/built-from"
    [[ "$(cat "$stamp" 2>/dev/null)" == "$qrencode_tarball $libpng_tarball" ]] && return 0
    rm -rf "$prefix" "$out/build-$arch"
    local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DNORVIK_MINGW_THREADS=posix
                  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}")
    quietly cmake -S "$libpng_source" -B "$out/build-$arch/libpng" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_FILES=ON \
        -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triplet/include"
    quietly cmake --build "$out/build-$arch/libpng" -j "$jobs" --target install
    quietly cmake -S "$qrencode_source" -B "$out/build-$arch/qrencode" "${common[@]}" \
        -DWITH_TOOLS=NO -DWITH_TESTS=NO -DBUILD_SHARED_LIBS=NO -DWITHOUT_PNG=YES
    quietly cmake --build "$out/build-$arch/qrencode" -j "$jobs" --target install
    rm -rf "$out/build-$arch"
    echo "$qrencode_tarball $libpng_tarball" >"$stamp"
}

build i686
build x86_64
