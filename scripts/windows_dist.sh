#!/usr/bin/env bash
# Packs the Windows distribution from what scripts/build_windows.sh built: for
# each architecture a zip in build-dist/ with
#   bin/      the DLL and the programs norvik.exe, norvik-agent.exe and
#             norvik-encoder-sim.exe, stripped, each with a debug link to its
#             symbols
#   lib/      the module-definition file and an import library made from it
#             with dlltool
#   include/  the header
#   hosts/    the C# class (hosts/NorvikReader.cs), and the Pascal and
#             Visual Basic 6 declarations of the guide for Windows hosts
# and that guide, the C# page, the pages the programs' messages cite
# (setting up a site, the agent, the command line, the simulator, the JSON
# results, access), the licence and the changes; and beside it a
# symbols zip (NAME-symbols.zip) with the debug information of every file of
# bin/ (bin/FILE.debug), which a debugger finds through the debug link when
# it lies beside the file. The unzipped folders stay in build-dist/. Prints
# the path of each zip.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
out=$root/build-dist
version=$(norvik_version)
# The guides the messages of the DLL and the programs cite (reader/outcome/guides.h).
guide_pages="deployment.md agent.md norvik.md simulator.md json.md access.md"
mkdir -p "$out"

# code_block LANGUAGE N FILE: the Nth fenced block of LANGUAGE in a markdown file.
code_block() {
  awk -v lang="$1" -v want="$2" '
    /^```/ { if (open) { open = 0; next } open = 1; mine = (substr($0, 4) == lang); if (mine) n++; next }
    open && mine && n == want' "$3"
}

# ship FILE STAGE SYMBOLS TRIPLET: FILE stripped into STAGE/bin, its debug
# information into SYMBOLS/bin/NAME.debug, linked from the stripped file.
ship() {
  local file=$1 stage=$2 symbols=$3 triplet=$4 name
  name=$(basename "$file")
  [ -f "$file" ] || { echo "windows_dist.sh: no $file (run scripts/build_windows.sh first)" >&2; exit 1; }
  "$triplet-objcopy" --only-keep-debug "$file" "$symbols/bin/$name.debug"
  (cd "$symbols/bin" && "$triplet-objcopy" --strip-all --add-gnu-debuglink="$name.debug" "$file" "$stage/bin/$name")
}

# pack ARCH BITS MACHINE TRIPLET
pack() {
  local arch=$1 bits=$2 machine=$3 triplet=$4
  local name=NorvikReader-$version-$arch
  local stage=$out/$name symbols=$out/$name-symbols
  rm -rf "$stage" "$symbols" "$out/$name.zip" "$out/$name-symbols.zip"
  mkdir -p "$stage/bin" "$stage/lib" "$stage/include" "$stage/hosts" "$symbols/bin"
  ship "$root/build-$arch/reader/NorvikReader_Pub.dll" "$stage" "$symbols" "$triplet"
  for program in tools/cli/norvik tools/agent/norvik-agent sim/norvik-encoder-sim; do
    ship "$root/build-wintools$bits/$program.exe" "$stage" "$symbols" "$triplet"
  done
  cmake -DLIST="$root/reader/exports.list" -DOUT="$stage/lib/NorvikReader_Pub.def" -DBITS="$bits" \
    -P "$root/cmake/WriteHostDef.cmake"
  # --kill-at: callers reference the stdcall-decorated symbols, the DLL is
  # asked for the plain names.
  "$triplet-dlltool" --machine "$machine" --kill-at --def "$stage/lib/NorvikReader_Pub.def" \
    --dllname NorvikReader_Pub.dll --output-lib "$stage/lib/NorvikReader_Pub.lib"
  cp "$root/reader/include/NorvikReader.h" "$stage/include/"
  cp "$root/hosts/NorvikReader.cs" "$stage/hosts/NorvikReader.cs"
  code_block pascal 1 "$root/docs/windows-hosts.md" >"$stage/hosts/NorvikReader.pas"
  # The VB6 IDE reads modules with Windows line ends only.
  code_block vb 1 "$root/docs/windows-hosts.md" | sed 's/$/\r/' >"$stage/hosts/NorvikReader.bas"
  cp "$root/docs/windows-hosts.md" "$root/docs/csharp.md" "$root/LICENSE" "$root/CHANGELOG.md" "$stage/"
  for page in $guide_pages; do cp "$root/docs/$page" "$stage/"; done
  cp "$root/LICENSE" "$symbols/"
  # The symbols are large and only read by debuggers: the fastest compression.
  (cd "$out" && zip -qrX "$name.zip" "$name" && zip -qrX -1 "$name-symbols.zip" "$name-symbols")
  echo "$out/$name.zip"
  echo "$out/$name-symbols.zip"
}

pack win32 32 i386 i686-w64-mingw32
pack win64 64 i386:x86-64 x86_64-w64-mingw32
