#!/usr/bin/env bash
# The Windows distribution packed by the windows-dist build (build-dist/): checks
# what each zip holds; that the DLL and the programs are stripped, carry a
# version resource and a debug link to their file in the symbols zip (the
# same CRC); links a C program against each import library with MinGW and
# checks that it imports the plain names from NorvikReader_Pub.dll, as the
# host linked in MSVC mode does; compiles the zip's C# class (with the
# guide's C# example) and Pascal declarations (mcs, fpc) and checks that
# they, and the VB6 module, name every export.
set -euo pipefail
# Outputs are checked with grep -q on a here-string, not through a pipe:
# grep -q stops reading at the first match, and under pipefail the writer's
# SIGPIPE would fail the check at random.
cd "$(dirname "$0")/../.."
source scripts/lib.sh
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "windows-dist: $*" >&2; exit 1; }
version=$(norvik_version)
exports=$(grep -E '^[A-Za-z_]' reader/exports.list | awk '{ print $1 }' | sort)
export_count=$(wc -l <<<"$exports")
bin_files="NorvikReader_Pub.dll norvik.exe norvik-agent.exe norvik-encoder-sim.exe"

# plain_imports EXE TRIPLET: the names EXE imports from NorvikReader_Pub.dll, sorted.
plain_imports() {
  "$2-objdump" -p "$1" |
    awk '/DLL Name: NorvikReader_Pub.dll/ { inside = 1; next } /DLL Name:/ { inside = 0 } inside && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }' | sort
}

# debug_link FILE TRIPLET: "NAME CRC" of the file's .gnu_debuglink section.
debug_link() {
  "$2-objcopy" --dump-section .gnu_debuglink="$work/link" "$1" 2>/dev/null || return 1
  python3 - "$work/link" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
name = data[:data.index(b"\0")].decode()
print(name, "%08x" % struct.unpack("<I", data[-4:])[0])
PY
}

for arch in win32 win64; do
  name=NorvikReader-$version-$arch
  zip=$root/build-dist/$name.zip
  symbols=$root/build-dist/$name-symbols.zip
  echo "== $name.zip"
  [ -f "$zip" ] && [ -f "$symbols" ] || fail "no $zip or its symbols zip (the windows-dist build packs them)"
  unzip -q "$zip" -d "$work/$arch"
  unzip -q "$symbols" -d "$work/$arch"
  dir=$work/$arch/$name
  for f in lib/NorvikReader_Pub.lib lib/NorvikReader_Pub.def include/NorvikReader.h hosts/NorvikReader.cs \
           hosts/NorvikReader.pas hosts/NorvikReader.bas windows-hosts.md csharp.md LICENSE CHANGELOG.md \
           deployment.md agent.md norvik.md simulator.md; do
    [ -s "$dir/$f" ] || fail "$name.zip lacks $f"
  done
  # Every page a message of the DLL or a program cites lies at the zip's top.
  cited=$(cat "$dir"/bin/*.dll "$dir"/bin/*.exe | { grep -ao "[a-z-]*\.md in the NorvikReader zip's folder" || true; } | sort -u)
  [ -n "$cited" ] || fail "$name.zip: no message cites a page of the zip (reader/outcome/guides.h)"
  while read -r page _; do
    [ -s "$dir/$page" ] || fail "$name.zip: a message cites $page, which the zip lacks"
  done <<<"$cited"
  if [ $arch = win32 ]; then triplet=i686-w64-mingw32; else triplet=x86_64-w64-mingw32; fi

  # Stripped release files, each linked to its debug information.
  for f in $bin_files; do
    file=$dir/bin/$f
    [ -s "$file" ] || fail "$name.zip lacks bin/$f"
    grep -q ' \.debug_' <<<"$("$triplet-objdump" -h "$file")" && fail "$name.zip: bin/$f still carries debug sections"
    link=$(debug_link "$file" "$triplet") || fail "$name.zip: bin/$f has no debug link"
    debug=$work/$arch/$name-symbols/bin/$f.debug
    [ "${link% *}" = "$f.debug" ] || fail "$name.zip: bin/$f links to ${link% *}"
    [ -s "$debug" ] || fail "$name-symbols.zip lacks bin/$f.debug"
    crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$debug")
    [ "${link#* }" = "$crc" ] || fail "$name.zip: bin/$f's debug link does not match bin/$f.debug"
    grep -q ' \.debug_info' <<<"$("$triplet-objdump" -h "$debug")" || fail "$name-symbols.zip: bin/$f.debug has no debug information"
    grep -q ' \.rsrc' <<<"$("$triplet-objdump" -h "$file")" || fail "$name.zip: bin/$f has no resources (version)"
  done
  bash scripts/check_dll_exports.sh "$dir/bin/NorvikReader_Pub.dll" reader/exports.list >/dev/null ||
    fail "$name.zip: the stripped DLL's export table"

  # The module-definition file lists every export, decorated only on 32-bit.
  def_names=$(sed -n '/^EXPORTS/,$p' "$dir/lib/NorvikReader_Pub.def" | tail -n +2 | awk '{ print $1 }')
  [ "$(sed 's/@[0-9]*$//' <<<"$def_names" | sort)" = "$exports" ] || fail "$name.zip: the .def does not list the exports"
  grep -qx 'LIBRARY NorvikReader_Pub.dll' "$dir/lib/NorvikReader_Pub.def" || fail "$name.zip: the .def names another DLL"
  if [ $arch = win32 ]; then
    grep -qx 'SetCardTime@8' <<<"$def_names" || fail "$name.zip: 32-bit .def without stdcall decoration"
  else
    grep -q '@' <<<"$def_names" && fail "$name.zip: 64-bit .def with decorated names"
  fi

  # A host linked with the import library imports the plain names from the DLL's file,
  # with MinGW as with lld-link in MSVC mode (tests/windows/build_msvc_host.sh).
  cat >"$work/host.c" <<'C'
#include "NorvikReader.h"
int main(void) {
    uint8_t uid[4];
    char text[8];
    int32_t result = ReadRFID(uid);
    result += pbSetCard(text);
    result += SetCardTime(uid, 24);
    result += BulidQrCode(0, 0, 2781, uid);
    CloseReader();
    return result == 0 ? 0 : 1;
}
C
  "$triplet-gcc" -std=c99 -Wall -Wextra -Werror -I"$dir/include" "$work/host.c" "$dir/lib/NorvikReader_Pub.lib" \
    -o "$work/host-$arch.exe"
  [ "$(plain_imports "$work/host-$arch.exe" "$triplet")" = "$(printf '%s\n' BulidQrCode CloseReader ReadRFID SetCardTime pbSetCard)" ] ||
    fail "$name.zip: a host linked with the import library imports: $(plain_imports "$work/host-$arch.exe" "$triplet" | tr '\n' ' ')"
  msvc_host=build-wintest${arch#win}/msvc_host.exe
  [ "$(plain_imports "$msvc_host" "$triplet")" = "$(printf '%s\n' BulidQrCode CloseReader DecodeQrCode GetReaderVersion_Ext ReadRFID SetCardTime pbSetCard)" ] ||
    fail "$msvc_host (lld-link) imports: $(plain_imports "$msvc_host" "$triplet" | tr '\n' ' ')"

  # The VB6 module: Windows line ends, and one declare per export as the header says.
  grep -q $'\r$' "$dir/hosts/NorvikReader.bas" || fail "$name.zip: NorvikReader.bas without Windows line ends"
  python3 scripts/check_vb6_module.py "$dir/hosts/NorvikReader.bas" reader/include/NorvikReader.h reader/exports.list
  echo "$name.zip: $(unzip -Z1 "$zip" | grep -vc '/$') files, bin/ stripped with debug links into $name-symbols.zip; .def with $export_count exports; import library gives plain names to MinGW and lld-link"
done

echo "== C# and Pascal declarations"
hosts=$work/win32/NorvikReader-$version-win32/hosts
for language in cs pas; do
  declared=$(grep -oE "(extern (void|int) |procedure |function )[A-Za-z0-9_]+" "$hosts/NorvikReader.$language" |
    awk '{ print $NF }' | sort -u)
  [ "$declared" = "$exports" ] || fail "NorvikReader.$language does not declare exactly the exports: $(comm -3 <(echo "$exports") <(echo "$declared") | tr -s '\n\t ' ' ')"
done
code_block() {
  awk -v lang="$1" -v want="$2" '
    /^```/ { if (open) { open = 0; next } open = 1; mine = (substr($0, 4) == lang); if (mine) n++; next }
    open && mine && n == want' docs/windows-hosts.md
}
mkdir -p "$work/cs" "$work/pas"
code_block csharp 1 >"$work/cs/Example.cs"
mcs -warnaserror -target:library -out:"$work/cs/Norvik.Declarations.dll" "$hosts/NorvikReader.cs"
mcs -warnaserror -r:"$work/cs/Norvik.Declarations.dll" -out:"$work/cs/Example.exe" "$work/cs/Example.cs"
cp "$hosts/NorvikReader.pas" "$work/pas/"
code_block pascal 2 >"$work/pas/example.pas"
# -Cn: compile only; the DLL cannot be linked on this platform.
(cd "$work/pas" && fpc -Sew -vw -Cn -FE. example.pas >fpc.log 2>&1) || { cat "$work/pas/fpc.log"; fail "fpc failed"; }
echo "C# (mcs) and Pascal (fpc) declarations and the VB6 module of $export_count exports; zips for win32 and win64"
