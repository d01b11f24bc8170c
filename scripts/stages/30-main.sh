#!/usr/bin/env bash
# The main build: every test under CTest, static checks included (the export
# tables of the DLLs of the Windows stage among them).
set -euo pipefail
cd "$(dirname "$0")/../.."
dlls=()
for arch in win32 win64; do
  dll="$PWD/build-$arch/reader/NorvikReader_Pub.dll"
  [ -f "$dll" ] && dlls+=("$dll")
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_WERROR=ON \
  "-DNORVIK_WINDOWS_DLLS=$(IFS=';'; echo "${dlls[*]}")" >/dev/null
cmake --build build -j "$NORVIK_JOBS"
ctest --test-dir build -j "$NORVIK_JOBS" --output-on-failure
