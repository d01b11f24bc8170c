#!/usr/bin/env bash
# clang-tidy's bug-prone checks over the library, the simulator and the tools.
# Usage: tidy.sh BUILD_DIR (a build with compile_commands.json)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
mapfile -t files < <(git ls-files 'reader/*.cpp' 'sim/*.cpp' 'tools/*.cpp' | grep -v '_windows\.cpp$')
output=$("$tidy" -p "$build" --quiet --checks='-*,bugprone-*,-bugprone-easily-swappable-parameters' \
  --warnings-as-errors='*' "${files[@]}" 2>&1)
status=$?
echo "$output" | grep -v 'warnings generated\.$' || true
exit $status
