#!/usr/bin/env bash
# login_code_dll.sh: the 64-bit NorvikReader_Pub.dll under wine finds the
# card-login code where a Windows site keeps it: the variable first, then
# NorvikReader.ini beside the DLL, then %ProgramData%\NorvikReader\; an
# invalid value counts as none. The DLL is copied into a folder of its own
# with login_code_probe.exe, which prints ReadRFID's result: 2 without a code
# (nothing sent), 1 with one (under wine no encoder exists). Needs the wine
# prefix in WINEPREFIX (whose C:\ProgramData it writes into, and cleans).
set -euo pipefail
cd "$(dirname "$0")/../.."
: "${WINEPREFIX:?login_code_dll.sh needs a wine prefix in WINEPREFIX}"
loader=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$loader"
unset DISPLAY WAYLAND_DISPLAY NORVIK_CARD_LOGIN_CODE

host=$(mktemp -d)
# Wine sets ProgramData itself: the prefix's C:\ProgramData.
shared="$WINEPREFIX/drive_c/ProgramData/NorvikReader"
trap 'rm -rf "$host" "$shared"' EXIT
cp build-win64/reader/NorvikReader_Pub.dll build-wintest64/tests/windows/login_code_probe.exe "$host/"
mkdir -p "$shared"

valid=$'# the site\'s code\r\ncard-login-code = 5a17c0de\r\n'
bom_valid=$'\xef\xbb\xbfcard-login-code = 5A17C0DE\r\n'
invalid=$'card-login-code = 5A17C0D\r\n'
failed=0
# case NAME VARIABLE BESIDE SHARED EXPECTED ("-": unset, no file)
case_() {
    local name=$1 variable=$2 beside=$3 data=$4 expected=$5 got
    rm -f "$host/NorvikReader.ini" "$shared/NorvikReader.ini"
    [[ $beside == - ]] || printf '%s' "$beside" >"$host/NorvikReader.ini"
    [[ $data == - ]] || printf '%s' "$data" >"$shared/NorvikReader.ini"
    if [[ $variable == - ]]; then
        got=$(cd "$host" && timeout 120 "$loader" login_code_probe.exe NorvikReader_Pub.dll | tr -d '\r')
    else
        got=$(cd "$host" && NORVIK_CARD_LOGIN_CODE=$variable timeout 120 "$loader" login_code_probe.exe NorvikReader_Pub.dll | tr -d '\r')
    fi
    if [[ $got == "$expected" ]]; then
        echo "-- $name: $got"
    else
        echo "-- $name: ReadRFID gave '$got', expected $expected" >&2
        failed=1
    fi
}
case_ "no code anywhere"                     -        -           -         2
case_ "file beside the DLL"                  -        "$valid"    -         1
case_ "beside, byte-order mark"              -        "$bom_valid" -        1
case_ "invalid file beside"                  -        "$invalid"  -         2
case_ "under ProgramData"                    -        -           "$valid"  1
case_ "invalid beside, valid under ProgramData" -     "$invalid"  "$valid"  1
case_ "the variable alone"                   5A17C0DE -           -         1
case_ "invalid variable, file beside"        5A17C0D  "$valid"    -         1
case_ "invalid variable, invalid files"      5A17C0D  "$invalid"  "$invalid" 2
exit $failed
