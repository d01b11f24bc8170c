#!/usr/bin/env bash
# Runs the Windows test programs (the windows-test-programs build) under
# wine, in a fresh wine prefix (tests/windows/run_programs.sh): the unit tests, the Windows backend
# against its fake system calls, and the calling-convention probe on the DLL
# of the same architecture; and the 64-bit DLL's card-login code from its
# settings files (tests/windows/login_code_dll.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_files windows-test-programs build-wintest32/tests/windows/norvik_unit_tests.exe \
  build-wintest64/tests/windows/norvik_unit_tests.exe
need_files windows-dist "build-dist/NorvikReader-$(norvik_version)-win32" "build-dist/NorvikReader-$(norvik_version)-win64"

wine32=/usr/lib/wine/wine

prefix="$(mktemp -d /tmp/norvik-wine.XXXXXX)"
cleanup() {
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix"

bash tests/windows/new_prefix.sh "$prefix"

bash tests/windows/run_programs.sh 64
# The 64-bit DLL finds the site's card-login code beside itself and under ProgramData.
bash tests/windows/login_code_dll.sh

# 32-bit Windows programs need the kernel to run 32-bit Linux programs (wine's
# 32-bit loader is one); some kernels have that switched off, and then the
# wine32-guest stage runs them in a QEMU guest with a kernel that can.
if "$wine32" --version >/dev/null 2>&1; then
    bash tests/windows/run_programs.sh 32
    echo "wine: 64-bit and 32-bit test programs passed"
else
    echo "NOTE: this kernel cannot run 32-bit programs (32-bit emulation off):"
    echo "      the wine32-guest stage runs the 32-bit ones in a QEMU guest"
    echo "wine: 64-bit test programs passed; 32-bit ones left to the wine32-guest stage"
fi
