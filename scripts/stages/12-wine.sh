#!/usr/bin/env bash
# Runs the Windows test programs of stage 10 under wine, in a fresh wine
# prefix: the unit tests, the Windows backend against its fake system calls,
# and the calling-convention probe on the DLL of the same architecture.
#
# Wine passes the Unix TZ into Windows programs, where the C runtime reads it
# in its own syntax. The programs run with TZ=Europe/Berlin on the Unix side:
# wine makes that the Windows time zone (the tests that need summer-time
# rules clear TZ and use it), and every other time test sets a TZ of its own
# in the C runtime's syntax.
set -euo pipefail
cd "$(dirname "$0")/../.."

wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
[[ -x $wine64 ]] || { echo "wine64 is missing (scripts/setup.sh wine)"; exit 1; }

prefix="$(mktemp -d /tmp/norvik-wine.XXXXXX)"
cleanup() {
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# run LOADER PROGRAM ARGS...: one test program, bounded in time.
run() {
    local loader="$1"
    shift
    echo "-- $(basename "$1") ${*:2}"
    WINELOADER="$loader" TZ=Europe/Berlin timeout 600 "$loader" "$@"
}

start=$SECONDS
WINELOADER="$wine64" timeout 300 "$wine64" wineboot -i >/dev/null 2>&1
echo "wine prefix ready in $((SECONDS - start)) s"

tests64=build-wintest64/tests/windows
run "$wine64" "$tests64/norvik_unit_tests.exe" --gtest_brief=1
run "$wine64" "$tests64/hid_windows_test.exe" --gtest_brief=1
run "$wine64" "$tests64/call_probe.exe" build-win64/reader/NorvikReader_Pub.dll

# 32-bit Windows programs need the kernel to run 32-bit Linux programs (wine's
# 32-bit loader is one); some kernels have that switched off.
if "$wine32" --version >/dev/null 2>&1; then
    tests32=build-wintest32/tests/windows
    run "$wine32" "$tests32/norvik_unit_tests.exe" --gtest_brief=1
    run "$wine32" "$tests32/hid_windows_test.exe" --gtest_brief=1
    run "$wine32" "$tests32/call_probe.exe" build-win32/reader/NorvikReader_Pub.dll
    echo "wine: 64-bit and 32-bit test programs passed"
else
    echo "NOTE: this kernel cannot run 32-bit programs (32-bit emulation off):"
    echo "      the 32-bit test programs and the stdcall probe were built, not run"
    echo "wine: 64-bit test programs passed; 32-bit ones built only (no 32-bit emulation here)"
fi
