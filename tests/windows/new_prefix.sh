#!/usr/bin/env bash
# new_prefix.sh DIR: makes a fresh wine prefix in DIR (which must not exist
# or be empty) with the 64-bit wine, quietly and bounded in time, and stops
# its wine server again.
set -euo pipefail
prefix="${1:?usage: new_prefix.sh DIR}"
wine64=/usr/lib/wine/wine64
[[ -x $wine64 ]] || { echo "wine64 is missing (scripts/setup.sh wine)"; exit 1; }
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$wine64"
unset DISPLAY WAYLAND_DISPLAY

start=$SECONDS
# wineboot's own messages (a 32-bit half that cannot start here, among
# others) are noise; the programs run later show whether the prefix works.
timeout 300 "$wine64" wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -k 2>/dev/null || true
echo "wine prefix ready in $((SECONDS - start)) s"
