#!/usr/bin/env bash
# clang-tidy's bug-prone checks over the library, the simulator and the tools,
# one file per process on every core.
# Usage: tidy.sh BUILD_DIR (a build with compile_commands.json)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
source scripts/lib.sh
jobs=$(norvik_jobs)
logs=$(mktemp -d)
database=$(mktemp -d)
trap 'rm -rf "$logs" "$database"' EXIT
# Sources compiled in unity units get entries of their own.
python3 scripts/unity_compile_db.py "$build" "$database" || exit 1

# tidy_one FILE: checks one file; its diagnostics go to a log of its own, so
# that parallel runs do not mix their lines.
tidy_one() {
  "$tidy" -p "$database" --quiet --checks='-*,bugprone-*,-bugprone-easily-swappable-parameters' \
    --warnings-as-errors='*' "$1" >"$logs/${1//\//_}.log" 2>&1
}
export -f tidy_one
export tidy database logs

mapfile -t files < <(git ls-files 'reader/*.cpp' 'sim/*.cpp' 'tools/*.cpp' | grep -v '_windows\.cpp$')
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'tidy_one "$1"' _ {}
status=$?
cat "$logs"/*.log | grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' || true
echo "clang-tidy: ${#files[@]} files on $jobs cores"
exit $status
