#!/usr/bin/env bash
# The main build: every test under CTest, static checks included (the export
# tables of the DLLs of the Windows stage among them). Built with the Debian
# packages' flags, so that the package build reuses its objects.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
dlls=()
for arch in win32 win64; do
  dll="$PWD/build-$arch/reader/NorvikReader_Pub.dll"
  [ -f "$dll" ] && dlls+=("$dll")
done
bash scripts/configure_main.sh "-DNORVIK_WINDOWS_DLLS=$(IFS=';'; echo "${dlls[*]}")"
jobs=$(norvik_jobs)
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
