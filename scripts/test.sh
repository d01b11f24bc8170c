#!/usr/bin/env bash
# Sets up, builds and runs every test: the Windows DLLs cross-built and their
# export tables checked, the sanitizer build, then the main build with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== Windows DLLs (mingw-w64, i686 and x86_64)"
mapfile -t dlls < <(bash scripts/build_windows.sh)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_WERROR=ON -DNORVIK_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE static_check

echo "== Main build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_WERROR=ON \
  "-DNORVIK_WINDOWS_DLLS=$(IFS=';'; echo "${dlls[*]}")" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
