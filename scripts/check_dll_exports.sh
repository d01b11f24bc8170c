#!/usr/bin/env bash
# check_dll_exports.sh DLL LIST
#
# Checks a cross-built NorvikReader_Pub.dll against the export list:
#   - its export table holds exactly the names of LIST, undecorated;
#   - its export directory names the module NorvikReaderDLL.dll;
#   - it imports only from kernel32, user32, setupapi, hid and the C runtime
#     (msvcrt, or the api-ms-win-crt-* forwarders).
# Exits 0 when all hold; otherwise says what is wrong and exits 1.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 DLL LIST" >&2
    exit 2
fi
dll="$1"
list="$2"
export LC_ALL=C

fail() {
    echo "check_dll_exports.sh: $dll: $*" >&2
    exit 1
}

[[ -f "$dll" ]] || fail "no such file"
[[ -f "$list" ]] || fail "no export list $list"

# The 64-bit objdump reads 32-bit images as well.
objdump="${OBJDUMP:-}"
if [[ -z "$objdump" ]]; then
    for candidate in x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump; do
        if command -v "$candidate" >/dev/null; then
            objdump="$candidate"
            break
        fi
    done
fi
[[ -n "$objdump" ]] || fail "no mingw-w64 objdump found (install binutils-mingw-w64)"

headers="$("$objdump" -p "$dll" 2>&1)" || fail "objdump cannot read it: $headers"

# Export names: the lines of the [Ordinal/Name Pointer] table up to the
# next blank line, "[   0] Name" each.
actual="$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && /^[[:space:]]*$/          { inside = 0 }
    inside { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }
' <<<"$headers" | sort)"
expected="$(grep -E '^[A-Za-z_]' "$list" | awk '{ print $1 }' | sort)"

[[ -n "$actual" ]] || fail "no export table"

problems=0
missing="$(comm -13 <(echo "$actual") <(echo "$expected"))"
extra="$(comm -23 <(echo "$actual") <(echo "$expected"))"
if [[ -n "$missing" ]]; then
    echo "missing exports:" $missing >&2
    problems=1
fi
if [[ -n "$extra" ]]; then
    echo "unexpected exports:" $extra >&2
    if grep -q '@' <<<"$extra"; then
        echo "  (names with @N are stdcall-decorated: the .def/--kill-at step did not apply)" >&2
    fi
    problems=1
fi
duplicates="$(uniq -d <<<"$actual")"
if [[ -n "$duplicates" ]]; then
    echo "exports listed twice:" $duplicates >&2
    problems=1
fi

# The module name recorded in the export directory ("Name  <rva> file").
module="$(awk '/^Name[[:space:]]+[0-9a-fA-F]+[[:space:]]/ { print $3; exit }' <<<"$headers")"
if [[ "$module" != "NorvikReaderDLL.dll" ]]; then
    echo "export directory names the module '${module:-<none>}', not NorvikReaderDLL.dll" >&2
    problems=1
fi

# Imports: system DLLs only.
imports="$(awk -F': ' '/^[[:space:]]*DLL Name:/ { print $2 }' <<<"$headers")"
for import in $imports; do
    case "${import,,}" in
        kernel32.dll | user32.dll | setupapi.dll | hid.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
        *)
            echo "imports from a DLL that is not a system DLL: $import" >&2
            problems=1
            ;;
    esac
done

if [[ $problems -ne 0 ]]; then
    fail "does not match $list"
fi
echo "$dll: $(wc -l <<<"$actual") exports as listed, module NorvikReaderDLL.dll, imports:" $imports
