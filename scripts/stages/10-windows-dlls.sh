#!/usr/bin/env bash
# Cross-builds the Windows distribution: both DLLs (checked to import nothing
# newer than Windows XP SP3; the export checks run in the main stage), the
# QR and PNG libraries from Debian's sources, norvik.exe, norvik-agent.exe
# and norvik-encoder-sim.exe; packs the zips (build-dist/), then builds the
# test programs that the wine stages run and the host linked in MSVC mode.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build_windows.sh >/dev/null
for dll in build-win32/reader/NorvikReader_Pub.dll build-win64/reader/NorvikReader_Pub.dll; do
    bash scripts/check_dll_imports.sh "$dll" scripts/windows-xp-imports.txt
done
bash scripts/windows_dist.sh
bash scripts/build_windows_tests.sh
for bits in 32 64; do bash tests/windows/build_msvc_host.sh "$bits"; done
echo "NorvikReader_Pub.dll built for i686 and x86_64, imports as on Windows XP SP3; programs, zips and test programs built"
