#!/usr/bin/env bash
# csharp_test.sh SOURCE LIBRARY SIMULATOR [CLI]: builds hosts/NorvikReader.cs
# with mcs (warnings as errors) as Norvik.dll, maps its DllImport name to the
# Linux library for mono, builds the example of docs/csharp.md and the tests
# (tests/languages/NorvikReaderTest.cs) against it and runs them under mono
# against the simulator, with a card-login code of this run.
set -euo pipefail
source_dir=$1 library=$2 simulator=$3 cli=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mcs -warnaserror -target:library -out:"$work/Norvik.dll" "$source_dir/hosts/NorvikReader.cs"
# mono resolves the Windows DLL's name through the assembly's dllmap.
cat >"$work/Norvik.dll.config" <<XML
<configuration>
  <dllmap dll="NorvikReader_Pub.dll" target="$library" />
</configuration>
XML
awk '/^```/ { if (open) { open = 0; next } open = 1; mine = ($0 == "```csharp"); if (mine) n++; next }
  open && mine && n == 1' "$source_dir/docs/csharp.md" >"$work/FrontDesk.cs"
mcs -warnaserror -r:"$work/Norvik.dll" -out:"$work/FrontDesk.exe" "$work/FrontDesk.cs"
mcs -warnaserror -r:"$work/Norvik.dll" -out:"$work/NorvikReaderTest.exe" "$source_dir/tests/languages/NorvikReaderTest.cs"

mkdir "$work/encoder"
export NORVIK_VIRTUAL_HID_DIR=$work/encoder NORVIK_ENCODER_SIM=$simulator NORVIK_CLI=$cli
NORVIK_CARD_LOGIN_CODE=$(od -An -tx1 -N4 /dev/urandom | tr -d ' \n' | tr a-f A-F)
export NORVIK_CARD_LOGIN_CODE
cd "$work"
timeout 600 mono --debug NorvikReaderTest.exe "$work/FrontDesk.exe"
