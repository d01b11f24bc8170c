#!/usr/bin/env bash
# The Windows distribution: packs a zip per architecture from the DLLs of the
# Windows stage, checks what each holds, links a C program against each
# import library and checks that it imports the plain names from
# NorvikReader_Pub.dll, compiles the C# and Pascal declarations of the guide
# (mcs, fpc) and checks that they name every export.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "windows-dist: $*" >&2; exit 1; }
version=$(sed -n 's/^project(NorvikReader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
exports=$(grep -E '^[A-Za-z_]' reader/exports.list | awk '{ print $1 }' | sort)
export_count=$(wc -l <<<"$exports")

echo "== zips"
mapfile -t zips < <(bash scripts/windows_dist.sh)
[ ${#zips[@]} -eq 2 ] || fail "expected two zips, got: ${zips[*]}"

for arch in win32 win64; do
  name=NorvikReader-$version-$arch
  zip=$root/build-dist/$name.zip
  echo "== $name.zip"
  unzip -q "$zip" -d "$work/$arch"
  dir=$work/$arch/$name
  for f in bin/NorvikReader_Pub.dll lib/NorvikReader_Pub.lib lib/NorvikReader_Pub.def include/NorvikReader.h \
           hosts/NorvikReader.cs hosts/NorvikReader.pas windows-hosts.md csharp.md LICENSE CHANGELOG.md; do
    [ -s "$dir/$f" ] || fail "$name.zip lacks $f"
  done
  cmp -s "$dir/bin/NorvikReader_Pub.dll" "build-$arch/reader/NorvikReader_Pub.dll" || fail "$name.zip: not the built DLL"

  # The module-definition file lists every export, decorated only on 32-bit.
  def_names=$(sed -n '/^EXPORTS/,$p' "$dir/lib/NorvikReader_Pub.def" | tail -n +2 | awk '{ print $1 }')
  [ "$(sed 's/@[0-9]*$//' <<<"$def_names" | sort)" = "$exports" ] || fail "$name.zip: the .def does not list the exports"
  grep -qx 'LIBRARY NorvikReader_Pub.dll' "$dir/lib/NorvikReader_Pub.def" || fail "$name.zip: the .def names another DLL"
  if [ $arch = win32 ]; then
    grep -qx 'SetCardTime@8' <<<"$def_names" || fail "$name.zip: 32-bit .def without stdcall decoration"
    triplet=i686-w64-mingw32
  else
    grep -q '@' <<<"$def_names" && fail "$name.zip: 64-bit .def with decorated names"
    triplet=x86_64-w64-mingw32
  fi

  # A host linked with the import library imports the plain names from the DLL's file.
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
  imports=$("$triplet-objdump" -p "$work/host-$arch.exe" |
    awk '/DLL Name: NorvikReader_Pub.dll/ { inside = 1; next } /DLL Name:/ { inside = 0 } inside && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }' | sort)
  [ "$imports" = "$(printf '%s\n' BulidQrCode CloseReader ReadRFID SetCardTime pbSetCard)" ] ||
    fail "$name.zip: a host linked with the import library imports: $(tr '\n' ' ' <<<"$imports")"
  echo "$name.zip: $(unzip -Z1 "$zip" | grep -vc '/$') files; .def with $export_count exports; import library gives plain names"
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
echo "C# (mcs) and Pascal (fpc) declarations of $export_count exports compile; zips for win32 and win64"
