#!/usr/bin/env bash
# login_code_dll.sh: the 64-bit distribution's NorvikReader_Pub.dll under wine
# finds the card-login code where a Windows site keeps it: the variable first,
# then NorvikReader.ini beside the DLL, then %ProgramData%\NorvikReader\; an
# invalid value counts as none. The DLL is copied into a folder of its own
# with login_code_probe.exe, which prints ReadRFID's result: 2 without a code
# (nothing sent), 1 with one (under wine no encoder exists); and with the
# distribution's norvik.exe, whose `login-code status` must name the same
# source. Needs the wine prefix in WINEPREFIX (whose C:\ProgramData it
# writes into, and cleans) and the distribution folder that the windows-dist
# build packs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
: "${WINEPREFIX:?login_code_dll.sh needs a wine prefix in WINEPREFIX}"
loader=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$loader"
unset DISPLAY WAYLAND_DISPLAY NORVIK_CARD_LOGIN_CODE

host=$(mktemp -d)
# Wine sets ProgramData itself: the prefix's C:\ProgramData.
shared="$WINEPREFIX/drive_c/ProgramData/NorvikReader"
trap 'rm -rf "$host" "$shared"' EXIT
version=$(norvik_version)
bin="build-dist/NorvikReader-$version-win64/bin"
cp "$bin/NorvikReader_Pub.dll" "$bin/norvik.exe" build-wintest64/tests/windows/login_code_probe.exe "$host/"
mkdir -p "$shared"

valid=$'# the site\'s code\r\ncard-login-code = 5a17c0de\r\n'
bom_valid=$'\xef\xbb\xbfcard-login-code = 5A17C0DE\r\n'
invalid=$'card-login-code = 5A17C0D\r\n'
failed=0
# in_host [VARIABLE] PROGRAM ARGS...: a program of the folder under wine,
# with NORVIK_CARD_LOGIN_CODE=VARIABLE unless VARIABLE is "-".
in_host() {
    local variable=$1
    shift
    if [[ $variable == - ]]; then
        (cd "$host" && timeout 120 "$loader" "$@" | tr -d '\r')
    else
        (cd "$host" && NORVIK_CARD_LOGIN_CODE=$variable timeout 120 "$loader" "$@" | tr -d '\r')
    fi
}
# case NAME VARIABLE BESIDE SHARED EXPECTED SOURCE ("-": unset, no file;
# SOURCE: where norvik.exe login-code status says the code comes from)
case_() {
    local name=$1 variable=$2 beside=$3 data=$4 expected=$5 source=$6 got status
    rm -f "$host/NorvikReader.ini" "$shared/NorvikReader.ini"
    [[ $beside == - ]] || printf '%s' "$beside" >"$host/NorvikReader.ini"
    [[ $data == - ]] || printf '%s' "$data" >"$shared/NorvikReader.ini"
    got=$(in_host "$variable" login_code_probe.exe NorvikReader_Pub.dll)
    # Its exit status says whether a code is configured; the source is what counts here.
    status=$( (in_host "$variable" norvik.exe --json login-code status || true) |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["source"])' 2>/dev/null || echo "(no report)")
    if [[ $got == "$expected" && $status == "$source" ]]; then
        echo "-- $name: $got, from $status"
    else
        echo "-- $name: ReadRFID gave '$got', expected $expected; login-code status: '$status', expected $source" >&2
        failed=1
    fi
}
case_ "no code anywhere"                     -        -           -         2 none
case_ "file beside the DLL"                  -        "$valid"    -         1 file
case_ "beside, byte-order mark"              -        "$bom_valid" -        1 file
case_ "invalid file beside"                  -        "$invalid"  -         2 none
case_ "under ProgramData"                    -        -           "$valid"  1 file
case_ "invalid beside, valid under ProgramData" -     "$invalid"  "$valid"  1 file
case_ "the variable alone"                   5A17C0DE -           -         1 variable
case_ "invalid variable, file beside"        5A17C0D  "$valid"    -         1 file
case_ "invalid variable, invalid files"      5A17C0D  "$invalid"  "$invalid" 2 none
exit $failed
