#!/usr/bin/env bash
# check_dll_imports.sh DLL ALLOWED
#
# Checks that every function a cross-built DLL imports is on the allowed list
# (scripts/windows-xp-imports.txt: "dll function" a line), so that the DLL
# still loads on the oldest Windows it is meant for. Imports by ordinal are
# refused too. Exits 0 when all are listed; otherwise names the others and
# exits 1.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 DLL ALLOWED" >&2
    exit 2
fi
dll="$1"
allowed="$2"
export LC_ALL=C

fail() {
    echo "check_dll_imports.sh: $dll: $*" >&2
    exit 1
}

[[ -f "$dll" ]] || fail "no such file"
[[ -f "$allowed" ]] || fail "no allowed list $allowed"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
command -v "$objdump" >/dev/null || fail "no mingw-w64 objdump found (install binutils-mingw-w64)"
headers="$("$objdump" -p "$dll" 2>&1)" || fail "objdump cannot read it: $headers"

# "dll function" for every import: the member lines under each "DLL Name:"
# ("<vma> <hint> <name>", or "<vma> <ordinal>" for an import by ordinal).
imports="$(awk '
    /^[[:space:]]*DLL Name:/ { dll = tolower($3); inside = 1; next }
    inside && /^[[:space:]]*$/ { inside = 0; next }
    inside && /^[[:space:]]+[0-9a-fA-F]+[[:space:]]+[0-9]+/ {
        if (NF >= 3) print dll, $3; else print dll, "#ordinal-" $2
    }
' <<<"$headers" | sort -u)"
[[ -n "$imports" ]] || fail "no imports found"

listed="$(grep -Ev '^[[:space:]]*(#|$)' "$allowed" | awk '{ print tolower($1), $2 }' | sort -u)"
unlisted="$(comm -23 <(echo "$imports") <(echo "$listed"))"
if [[ -n "$unlisted" ]]; then
    echo "imports not on the list of functions present since Windows XP SP3 ($allowed):" >&2
    sed 's/^/  /' <<<"$unlisted" >&2
    fail "imports a function newer than the oldest supported Windows, or not checked yet"
fi
echo "$dll: $(wc -l <<<"$imports") imports, all present since Windows XP SP3"
