#!/usr/bin/env bash
# Packs the Windows distribution: for each DLL that scripts/build_windows.sh
# built (build-win32/, build-win64/) a zip in build-dist/ with the DLL, the
# module-definition file, an import library made from it with dlltool, the
# header, the C# class (hosts/), the guide for Windows hosts with its Pascal declarations,
# the licence and the changes. Prints the path of each zip.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-dist
version=$(sed -n 's/^project(NorvikReader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$out"

# code_block LANGUAGE N FILE: the Nth fenced block of LANGUAGE in a markdown file.
code_block() {
  awk -v lang="$1" -v want="$2" '
    /^```/ { if (open) { open = 0; next } open = 1; mine = (substr($0, 4) == lang); if (mine) n++; next }
    open && mine && n == want' "$3"
}

# pack ARCH BITS MACHINE TRIPLET
pack() {
  local arch=$1 bits=$2 machine=$3 triplet=$4
  local dll=$root/build-$arch/reader/NorvikReader_Pub.dll
  [ -f "$dll" ] || { echo "windows_dist.sh: no $dll (run scripts/build_windows.sh first)" >&2; exit 1; }
  local name=NorvikReader-$version-$arch
  local stage=$out/$name
  rm -rf "$stage" "$out/$name.zip"
  mkdir -p "$stage/bin" "$stage/lib" "$stage/include" "$stage/hosts"
  cp "$dll" "$stage/bin/"
  cmake -DLIST="$root/reader/exports.list" -DOUT="$stage/lib/NorvikReader_Pub.def" -DBITS="$bits" \
    -P "$root/cmake/WriteHostDef.cmake"
  # --kill-at: callers reference the stdcall-decorated symbols, the DLL is
  # asked for the plain names.
  "$triplet-dlltool" --machine "$machine" --kill-at --def "$stage/lib/NorvikReader_Pub.def" \
    --dllname NorvikReader_Pub.dll --output-lib "$stage/lib/NorvikReader_Pub.lib"
  cp "$root/reader/include/NorvikReader.h" "$stage/include/"
  cp "$root/hosts/NorvikReader.cs" "$stage/hosts/NorvikReader.cs"
  code_block pascal 1 "$root/docs/windows-hosts.md" >"$stage/hosts/NorvikReader.pas"
  cp "$root/docs/windows-hosts.md" "$root/docs/csharp.md" "$root/LICENSE" "$root/CHANGELOG.md" "$stage/"
  (cd "$out" && zip -qrX "$name.zip" "$name")
  echo "$out/$name.zip"
}

pack win32 32 i386 i686-w64-mingw32
pack win64 64 i386:x86-64 x86_64-w64-mingw32
