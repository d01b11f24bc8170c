#!/usr/bin/env bash
# run_programs.sh 32|64: runs the Windows test programs of one architecture
# under wine, in the prefix WINEPREFIX names (made by the caller): the unit
# tests, the Windows backend against its fake system calls, and the
# calling-convention probe on the DLL of the same architecture. Stops at the
# first failure; every program is bounded in time.
#
# Wine passes the Unix TZ into Windows programs, where the C runtime reads it
# in its own syntax. The programs run with TZ=Europe/Berlin on the Unix side:
# wine makes that the Windows time zone (the tests that need summer-time
# rules clear TZ and use it), and every other time test sets a TZ of its own
# in the C runtime's syntax.
set -euo pipefail
cd "$(dirname "$0")/../.."
: "${WINEPREFIX:?run_programs.sh needs a wine prefix in WINEPREFIX}"

case "${1:-}" in
  32) loader=/usr/lib/wine/wine   tests=build-wintest32/tests/windows dll=build-win32/reader/NorvikReader_Pub.dll ;;
  64) loader=/usr/lib/wine/wine64 tests=build-wintest64/tests/windows dll=build-win64/reader/NorvikReader_Pub.dll ;;
  *) echo "usage: run_programs.sh 32|64" >&2; exit 2 ;;
esac
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$loader"
unset DISPLAY WAYLAND_DISPLAY

run() {
    local start=$SECONDS
    echo "-- $(basename "$1") ${*:2}"
    TZ=Europe/Berlin timeout 600 "$loader" "$@"
    echo "-- $(basename "$1") passed in $((SECONDS - start)) s"
}

run "$tests/norvik_unit_tests.exe" --gtest_brief=1
run "$tests/hid_windows_test.exe" --gtest_brief=1
run "$tests/call_probe.exe" "$dll"
