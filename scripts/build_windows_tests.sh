#!/usr/bin/env bash
# Cross-builds the Windows test programs with mingw-w64 (POSIX thread model,
# which the tests' threads need): build-wintest32/ and build-wintest64/, each
# with tests/windows/{norvik_unit_tests,hid_windows_test,call_probe,
# login_code_probe,exports_sim_test,kit_test}.exe, and beside them
# msvc_host.exe, the host linked in MSVC mode against the zip's import
# library (tests/windows/build_msvc_host.sh). Line tables (-g1)
# are enough to place a failure; full debug information would double the
# build time.
# Quiet on success; on failure the output of the failing step goes to
# standard error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib.sh"
jobs=$(norvik_jobs)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build() {
    local arch="$1" dir="$root/$2"
    if ! {
        cmake -S "$root" -B "$dir" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
            -DNORVIK_MINGW_THREADS=posix \
            -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
            -DNORVIK_WERROR=ON \
            -DNORVIK_BUILD_TESTS=ON -DNORVIK_BUILD_CLI=OFF \
            "${launcher[@]}" &&
            cmake --build "$dir" -j "$jobs" --target norvik_unit_tests hid_windows_test call_probe login_code_probe \
              exports_sim_test kit_test
    } >"$log" 2>&1; then
        echo "build_windows_tests.sh: $arch build in $dir failed:" >&2
        cat "$log" >&2
        exit 1
    fi
    echo "$dir/tests/windows"
}

build i686 build-wintest32
build x86_64 build-wintest64
for bits in 32 64; do bash "$root/tests/windows/build_msvc_host.sh" "$bits"; done
