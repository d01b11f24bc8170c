#!/usr/bin/env bash
# clang-tidy's bug-prone checks over the library, the simulator and the tools,
# one file (or the unity unit it is compiled in) per process on every core.
# Usage: tidy.sh BUILD_DIR (a build with compile_commands.json)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
build=${1:-build}
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
source scripts/lib.sh
jobs=$(norvik_jobs)
logs=$(mktemp -d)
database=$(mktemp -d)
trap 'rm -rf "$logs" "$database"' EXIT
# What to check (scripts/unity_compile_db.py): a source on its own, or the
# unity unit a source is compiled in, its diagnostics counted in its sources.
mapfile -t files < <(git ls-files 'reader/*.cpp' 'sim/*.cpp' 'tools/*.cpp' | grep -v '_windows\.cpp$')
printf '%s\n' "${files[@]}" | python3 scripts/unity_compile_db.py "$build" "$database" || exit 1

# tidy_one FILE LINE-FILTER: checks one file; its diagnostics go to a log of
# its own, so that parallel runs do not mix their lines.
# shellcheck disable=SC2317  # called through xargs
tidy_one() {
  local filter=()
  [ "$2" = - ] || filter=(--header-filter='.*' --line-filter="$2")
  "$tidy" -p "$database" --quiet --checks='-*,bugprone-*,-bugprone-easily-swappable-parameters' \
    --warnings-as-errors='*' "${filter[@]}" "$1" >"$logs/${1//\//_}.log" 2>&1
}
export -f tidy_one
export tidy database logs

tr '\t\n' '\0\0' <"$database/checks" | xargs -0 -n 2 -P "$jobs" bash -c 'tidy_one "$1" "$2"' _
status=$?
cat "$logs"/*.log | grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' || true
echo "clang-tidy: ${#files[@]} files in $(wc -l <"$database/checks") runs on $jobs cores"
exit $status
