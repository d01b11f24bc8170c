#!/usr/bin/env bash
# fuzz.sh BUILD_DIR (--seconds N | --runs N) [--jobs N] [--fresh] [NAME...]
#
# Runs the libFuzzer targets of a NORVIK_FUZZ build (BUILD_DIR/tests/fuzz/
# fuzz_NAME; all of them when no NAME is given), each from its starting inputs
# tests/fuzz/corpus/NAME/ (never written to) and its dictionary
# tests/fuzz/NAME.dict when there is one, for N seconds or N inputs, up to
# --jobs targets at a time. New inputs go to BUILD_DIR/fuzz/corpus/NAME/,
# where the next run starts from them too; with --fresh the run starts from
# its starting inputs alone and forgets what it found (a time that does not grow with
# earlier runs). A finding (crash, leak, timeout,
# out of memory) stops its target and is kept in BUILD_DIR/fuzz/findings/NAME/
# until the target's next run.
#
# Prints one line per target: inputs run, seconds, findings; and the total.
# The exit status is 1 when anything was found.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 BUILD_DIR (--seconds N | --runs N) [--jobs N] [--fresh] [NAME...]" >&2; exit 2; }
[ $# -ge 3 ] || usage
build=$1
shift
limit=""
jobs=1
corpora="$build/fuzz/corpus"
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) limit="-max_total_time=$2"; shift 2 ;;
    --runs) limit="-runs=$2"; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --fresh) corpora=$(mktemp -d); trap 'rm -rf "$corpora"' EXIT; shift ;;
    -*) usage ;;
    *) names+=("$1"); shift ;;
  esac
done
[ -n "$limit" ] || usage
if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$program" ] && names+=("$(basename "$program")")
  done
  names=("${names[@]#fuzz_}")
fi
[ ${#names[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $build (configure with -DNORVIK_FUZZ=ON)" >&2; exit 2; }

logs="$build/fuzz/logs"
mkdir -p "$logs"

# run_one NAME: runs one target; its log is $logs/NAME.log.
run_one() {
  local name=$1 program="$build/tests/fuzz/fuzz_$1"
  local corpus="$corpora/$name" findings="$build/fuzz/findings/$name"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  # Without the entropic schedule: its bookkeeping took two thirds of the
  # time once a corpus held a few hundred inputs of these targets.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" "$limit" "${dict[@]}" -entropic=0 -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "tests/fuzz/corpus/$name" >"$logs/$name.log" 2>&1
}
export -f run_one
export build logs limit corpora

printf '%s\0' "${names[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

total_runs=0
total_findings=0
for name in "${names[@]}"; do
  log="$logs/$name.log"
  runs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')
  seconds=$(grep -a -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*')
  found=$(find "$build/fuzz/findings/$name" -type f | wc -l)
  if [ -z "$runs" ]; then
    # The target stopped without its closing statistics: a finding or a failure to start.
    found=$((found > 0 ? found : 1))
    runs=$(grep -a -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  fi
  printf '%-8s %10s inputs %5s s  %d findings\n' "$name" "${runs:-0}" "${seconds:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    grep -a -m 3 -E 'ERROR|SUMMARY|fuzz: ' "$log" | sed 's/^/   | /'
    find "$build/fuzz/findings/$name" -type f | sed 's/^/   kept: /'
  fi
  total_runs=$((total_runs + ${runs:-0}))
  total_findings=$((total_findings + found))
done
echo "fuzz: $total_runs inputs in all, $total_findings findings"
[ "$total_findings" -eq 0 ]
