#!/usr/bin/env bash
# Sets up, builds and runs every test. The work is split into stages
# (scripts/stages/NN-name.sh, run in order); each stage's output goes to
# build-logs/NAME.log, and one line per stage is printed here, with the log's
# end when a stage fails. A failed stage does not stop the later ones.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1
source scripts/lib.sh
NORVIK_JOBS=$(norvik_jobs)
export NORVIK_JOBS
mkdir -p build-logs

passed=0
failed=0
failures=()
start_all=$SECONDS
for stage in scripts/stages/[0-9][0-9]-*.sh; do
  name="$(basename "$stage" .sh)"
  name="${name#[0-9][0-9]-}"
  log="build-logs/$name.log"
  printf '== %-22s ' "$name"
  start=$SECONDS
  if bash "$stage" >"$log" 2>&1; then
    passed=$((passed + 1))
    printf 'passed  %4ds  %s\n' $((SECONDS - start)) "$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c1-90)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    printf 'FAILED  %4ds  (%s)\n' $((SECONDS - start)) "$log"
    tail -n 60 "$log" | sed 's/^/   | /'
  fi
done

echo
echo "stages: $((SECONDS - start_all)) s in all${failures[*]:+; failed: ${failures[*]}}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
