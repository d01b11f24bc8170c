#!/usr/bin/env bash
# Cross-builds NorvikReader_Pub.dll (module NorvikReaderDLL) with mingw-w64: 32-bit into build-win32/,
# 64-bit into build-win64/. On success it prints one line per DLL, its path;
# on failure the output of the failing step goes to standard error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# build ARCH DIR: configure and build one architecture, quietly.
build() {
    local arch="$1" dir="$root/$2"
    if ! {
        cmake -S "$root" -B "$dir" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
            -DCMAKE_BUILD_TYPE=Release \
            -DNORVIK_WERROR=ON \
            -DNORVIK_BUILD_TESTS=OFF \
            -DNORVIK_BUILD_SIM=OFF &&
            cmake --build "$dir"
    } >"$log" 2>&1; then
        echo "build_windows.sh: $arch build in $dir failed:" >&2
        cat "$log" >&2
        exit 1
    fi
    echo "$dir/reader/NorvikReader_Pub.dll"
}

build i686 build-win32
build x86_64 build-win64
