#!/usr/bin/env bash
# test.sh [--list | STAGE...]: sets up, builds and runs every test, or only
# the named stages. The stages and what each needs (package groups, builds)
# stand in scripts/stages.txt: the packages of the first stage that needs
# any are set up first, those of the later stages in the background
# meanwhile; a build is made once, before the first stage that needs it.
# Each stage's output goes to build-logs/STAGE.log, each build's to
# build-logs/BUILD.log; one line per stage is printed here with its wall and
# processor seconds (builds made for it included), and the log's end when it
# fails. A failed stage does not stop the later ones.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
source scripts/stage_table.sh

if [ "${1:-}" = "--list" ]; then
  for name in "${stage_names[@]}"; do printf '%-22s %s\n' "$name" "${what[$name]}"; done
  exit 0
fi
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${stage_names[@]}")
for name in "${selected[@]}"; do
  [ "${kind[$name]:-}" = stage ] || { echo "test.sh: no stage '$name' (bash scripts/test.sh --list names them)" >&2; exit 2; }
done
# In the table's order, whatever order they were named in.
ordered=()
for name in "${stage_names[@]}"; do
  for wanted in "${selected[@]}"; do [ "$wanted" = "$name" ] && { ordered+=("$name"); break; }; done
done

mkdir -p build-logs
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT

# The packages: those of the first stage that needs any now, or only those
# of its builds where they need some (a whole run: the main build's); the
# other groups of the run in the background while those stages run, niced,
# in batches in the order of the stages that first need them (one apt after
# the other, one index update in all; output in build-logs/setup-later.log).
# A stage waits for the batches of its builds' groups before they are made,
# and for those of its own after.
first=""
for name in "${ordered[@]}"; do
  [ -n "$(table_groups "$name")" ] && { first=$name; break; }
done
now_groups=()
if [ -n "$first" ]; then
  # shellcheck disable=SC2086  # a list of build names
  mapfile -t now_groups < <(table_groups ${builds[$first]//,/ })
  [ ${#now_groups[@]} -gt 0 ] || mapfile -t now_groups < <(table_groups "$first")
fi
declare -A batch_of=()
for g in "${now_groups[@]}"; do batch_of[$g]=now; done
batches=()
for name in "${ordered[@]}"; do
  new=()
  for g in $(table_groups "$name"); do
    [ -n "${batch_of[$g]:-}" ] || { batch_of[$g]=${#batches[@]}; new+=("$g"); }
  done
  [ ${#new[@]} -eq 0 ] || batches+=("${new[*]}")
done
setup=(bash scripts/setup.sh --index-stamp "$temp/index-updated")
if [ ${#now_groups[@]} -gt 0 ]; then "${setup[@]}" "${now_groups[@]}" || exit 1; fi
: >build-logs/setup-later.log
if [ ${#batches[@]} -gt 0 ]; then
  # Started from a subshell that ends at once, so that its processor time
  # is none of this shell's children's (the stages' cpu seconds).
  ( (for i in "${!batches[@]}"; do
      echo "== setup.sh ${batches[$i]}" >>build-logs/setup-later.log
      # shellcheck disable=SC2086  # a batch is a list of group names
      nice -n 10 "${setup[@]}" ${batches[$i]} </dev/null 2>&1 | tee "$temp/later-$i.log" >>build-logs/setup-later.log
      echo "${PIPESTATUS[0]}" >"$temp/later-$i"
    done) &
    echo $! >"$temp/later.pid")
fi
source scripts/lib.sh
NORVIK_JOBS=$(norvik_jobs)
export NORVIK_JOBS

declare -A batch_state=()
# set_up_for NAME...: waits for the background batches with the groups of
# the named stages or builds and of the builds they need, each printed once
# with how long it was waited for; sets not_set_up to the groups of those
# that failed.
set_up_for() {
  local i start
  not_set_up=()
  [ $# -gt 0 ] || return 0
  for i in $(for g in $(table_groups "$@"); do echo "${batch_of[$g]}"; done | grep -v now | sort -nu); do
    if [ -z "${batch_state[$i]:-}" ]; then
      start=$SECONDS
      # A setter-up that is gone without a word (killed) has failed.
      while [ ! -s "$temp/later-$i" ]; do
        kill -0 "$(cat "$temp/later.pid")" 2>/dev/null || { sleep 0.2; [ -s "$temp/later-$i" ] || echo gone >"$temp/later-$i"; }
        sleep 0.2
      done
      if [ "$(cat "$temp/later-$i")" = 0 ]; then
        batch_state[$i]=made
        printf '   set up %-22s %4ds waited  (build-logs/setup-later.log)\n' "${batches[$i]}" $((SECONDS - start))
      else
        batch_state[$i]=failed
        printf '   set up %-22s FAILED %ds waited  (build-logs/setup-later.log)\n' "${batches[$i]}" $((SECONDS - start))
        tail -n 60 "$temp/later-$i.log" 2>/dev/null | sed 's/^/   | /'
        [ "$(cat "$temp/later-$i")" != gone ] || echo "   | the setting up was stopped before it finished this batch"
      fi
    fi
    [ "${batch_state[$i]}" = made ] || not_set_up+=("${batches[$i]}")
  done
}

# cpu_now: sets cpu_ms to the processor milliseconds (user and system) of
# every finished child of this shell so far. It runs `times` in this shell:
# in a subshell (a command substitution) its children would be none of these.
times_file=$temp/times
cpu_now() {
  local user system
  times >"$times_file"
  { read -r _ _; read -r user system; } <"$times_file"
  cpu_ms=$(($(as_ms "$user") + $(as_ms "$system")))
}
# as_ms 1m2.345s: 62345
as_ms() {
  local t=${1%s} seconds
  seconds=${t#*m}
  echo $((${t%%m*} * 60000 + 10#${seconds%.*} * 1000 + 10#${seconds#*.}))
}

declare -A build_state=()
# make_build NAME: makes the build NAME and the builds it needs, each at most
# once a run; fails when one of them failed (now or earlier in the run).
make_build() {
  local name=$1 need start
  case "${build_state[$name]:-}" in
    made) return 0 ;;
    failed) return 1 ;;
  esac
  for need in ${builds[$name]//,/ }; do
    if ! make_build "$need"; then
      build_state[$name]=failed
      echo "not made: it needs $need (build-logs/$need.log), which failed to build" >"build-logs/$name.log"
      return 1
    fi
  done
  start=$SECONDS
  if bash -c "${what[$name]}" >"build-logs/$name.log" 2>&1; then
    build_state[$name]=made
    printf '   built %-22s %4ds  (build-logs/%s.log)\n' "$name" $((SECONDS - start)) "$name"
  else
    build_state[$name]=failed
    printf '   build %-22s FAILED %ds  (build-logs/%s.log)\n' "$name" $((SECONDS - start)) "$name"
    tail -n 60 "build-logs/$name.log" | sed 's/^/   | /'
    return 1
  fi
}

passed=0
failed=0
failures=()
start_all=$SECONDS
cpu_now
cpu_all=$cpu_ms
for name in "${ordered[@]}"; do
  log="build-logs/$name.log"
  not_run=""
  # shellcheck disable=SC2086  # a list of build names
  set_up_for ${builds[$name]//,/ }
  [ ${#not_set_up[@]} -eq 0 ] || not_run="the package groups ${not_set_up[*]}, which failed to set up (build-logs/setup-later.log)"
  start=$SECONDS
  cpu_now
  cpu=$cpu_ms
  status=0
  unmade=()
  if [ -z "$not_run" ]; then
    for need in ${builds[$name]//,/ }; do
      make_build "$need" || unmade+=("$need (build-logs/$need.log)")
    done
    [ ${#unmade[@]} -eq 0 ] || not_run="${unmade[*]}, which failed to build"
  fi
  if [ -z "$not_run" ]; then
    set_up_for "$name"
    [ ${#not_set_up[@]} -eq 0 ] || not_run="the package groups ${not_set_up[*]}, which failed to set up (build-logs/setup-later.log)"
  fi
  if [ -z "$not_run" ]; then
    bash "scripts/stages/$name.sh" >"$log" 2>&1 || status=$?
  else
    status=1
    echo "not run: it needs $not_run" >"$log"
  fi
  cpu_now
  times_taken="$(printf '%4ds %5ds cpu' $((SECONDS - start)) $(((cpu_ms - cpu) / 1000)))"
  printf '== %-22s ' "$name"
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    printf 'passed  %s  %s\n' "$times_taken" "$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c1-72)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    printf 'FAILED  %s  (%s)\n' "$times_taken" "$log"
    tail -n 60 "$log" | sed 's/^/   | /'
  fi
done

cpu_now
echo
echo "stages: $((SECONDS - start_all)) s, $(((cpu_ms - cpu_all) / 1000)) processor seconds in all${failures[*]:+; failed: ${failures[*]}}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
