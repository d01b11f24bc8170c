#!/usr/bin/env bash
# run_programs.sh 32|64 [guest]: runs the Windows test programs of one architecture
# under wine, in the prefix WINEPREFIX names (made by the caller): the unit
# tests, the Windows backend against its fake system calls, the
# calling-convention probe on the DLL of the same architecture, then the
# distribution folder (build-dist/) as shipped: every export of its DLL
# against its norvik-encoder-sim.exe (exports_sim_test), and its version
# resources, norvik.exe and a host linked in MSVC mode (kit_test), whose QR
# picture a QR reader of the build machine decodes. Stops at the first
# failure; every program is bounded in time.
#
# "guest" (the QEMU guest of tests/windows/guest/, under emulation): the
# table of every export is left out. Emulated, it takes over five minutes,
# and an exchange may take longer than the library's 2000 ms wait for a reply;
# kit_test still runs the DLL against the simulator (norvik.exe, the MSVC-mode
# host). The table runs wherever the kernel runs 32-bit programs itself.
#
# Wine passes the Unix TZ into Windows programs, where the C runtime reads it
# in its own syntax. The programs run with TZ=Europe/Berlin on the Unix side:
# wine makes that the Windows time zone (the tests that need summer-time
# rules clear TZ and use it), and every other time test sets a TZ of its own
# in the C runtime's syntax.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
: "${WINEPREFIX:?run_programs.sh needs a wine prefix in WINEPREFIX}"

case "${1:-}" in
  32) loader=/usr/lib/wine/wine   tests=build-wintest32/tests/windows dll=build-win32/reader/NorvikReader_Pub.dll ;;
  64) loader=/usr/lib/wine/wine64 tests=build-wintest64/tests/windows dll=build-win64/reader/NorvikReader_Pub.dll ;;
  *) echo "usage: run_programs.sh 32|64" >&2; exit 2 ;;
esac
version=$(norvik_version)
bin="build-dist/NorvikReader-$version-win$1/bin"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$loader"
unset DISPLAY WAYLAND_DISPLAY

# A Unix path as Windows programs under wine see it (drive Z: is /).
windows_path() { local path; path=$(realpath "$1"); echo "Z:${path//\//\\}"; }

run() {
    local start=$SECONDS
    echo "-- $(basename "$1") ${*:2}"
    TZ=Europe/Berlin timeout 600 "$loader" "$@"
    echo "-- $(basename "$1") passed in $((SECONDS - start)) s"
}

run "$tests/norvik_unit_tests.exe" --gtest_brief=1
run "$tests/hid_windows_test.exe" --gtest_brief=1
run "$tests/call_probe.exe" "$dll"

# The distribution's DLL, found through the PATH as a host finds it beside
# itself; the simulator beside it.
export WINEPATH
WINEPATH=$(windows_path "$bin")
if [ "${2:-}" = guest ]; then
    echo "-- exports_sim_test.exe left out under emulation (it runs where 32-bit programs run natively)"
else
    run "$tests/exports_sim_test.exe" "$(windows_path "$bin/norvik-encoder-sim.exe")" --gtest_brief=1
fi
picture=$(mktemp -d)
trap 'rm -rf "$picture"' EXIT
run "$tests/kit_test.exe" "$(windows_path "$bin")" "$(windows_path "build-wintest$1/msvc_host.exe")" \
  --picture "$(windows_path "$picture")\\checkout.png" --gtest_brief=1
if command -v zbarimg >/dev/null; then
    decoded=$(zbarimg --quiet --raw "$picture/checkout.png" 2>/dev/null | tr -d '\r\n')
    [ "$decoded" = "$(cat "$picture/checkout.png.txt")" ] ||
        { echo "norvik.exe's QR picture reads \"$decoded\", not its checkout text" >&2; exit 1; }
    echo "-- norvik.exe's QR picture decodes to its checkout text"
else
    echo "-- NOTE: zbarimg is missing (zbar-tools): norvik.exe's QR picture was not decoded"
fi
