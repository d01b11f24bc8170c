#!/usr/bin/env bash
# Cross-builds both Windows DLLs and checks that they import nothing newer
# than Windows XP SP3 (the export checks run in the main stage); then builds
# the Windows test programs that the wine stage runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build_windows.sh
for dll in build-win32/reader/NorvikReader_Pub.dll build-win64/reader/NorvikReader_Pub.dll; do
    bash scripts/check_dll_imports.sh "$dll" scripts/windows-xp-imports.txt
done
bash scripts/build_windows_tests.sh
echo "NorvikReader_Pub.dll built for i686 and x86_64, imports as on Windows XP SP3; test programs built"
