#!/usr/bin/env bash
# The cross-built DLLs of both architectures (the windows-programs build):
# they import nothing newer than Windows XP SP3, export exactly the listed
# exports, and carry no card-login code.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
dlls=(build-win32/reader/NorvikReader_Pub.dll build-win64/reader/NorvikReader_Pub.dll)
need_files windows-programs "${dlls[@]}"
for dll in "${dlls[@]}"; do
  bash scripts/check_dll_imports.sh "$dll" scripts/windows-xp-imports.txt
  bash scripts/check_dll_exports.sh "$dll" reader/exports.list
done
bash scripts/check_no_login_code.sh "${dlls[@]}"
echo "NorvikReader_Pub.dll for i686 and x86_64: imports as on Windows XP SP3, the listed exports, no login code"
