# shellcheck shell=bash
# What the stages and scripts share; sourced from the repository's root
# (`source scripts/lib.sh`), after `set -euo pipefail`.

# The project's version, as CMakeLists.txt declares it.
norvik_version() {
  sed -n 's/^project(NorvikReader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# How many jobs a build or test run takes: NORVIK_JOBS (scripts/test.sh
# sets it for every stage), else one per core.
norvik_jobs() {
  echo "${NORVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# How many tests CTest runs at once: twice the jobs. Most tests wait on
# timeouts, simulators and other processes rather than on the processor
# (on two cores the main build's tests take 84 s so, 101 s at one a job).
norvik_test_jobs() {
  echo $(($(norvik_jobs) * 2))
}

started_sims=()

# make_work_dir: a temporary folder in work, removed when the script exits,
# after the simulators that start_sim started are stopped.
make_work_dir() {
  work=$(mktemp -d)
  trap 'stop_process "${started_sims[@]}"; rm -rf "$work"' EXIT
}

# wait_for_socket PATH [TENTHS]: waits up to TENTHS tenths of a second
# (default 100) for the socket PATH; fails if it has not come by then.
wait_for_socket() {
  local tries=${2:-100}
  for _ in $(seq "$tries"); do [ -S "$1" ] && return 0; sleep 0.1; done
  [ -S "$1" ]
}

# start_sim DIR LOG PROGRAM [ARG...]: starts the simulator PROGRAM serving
# DIR in the background (ARGs follow --dir DIR; no input; output to LOG), its
# process id in sim_pid (and among started_sims), and waits for its encoder
# socket. When the socket
# does not come, prints LOG to standard error and fails. The caller's
# environment assignments reach it (NORVIK_CARD_LOGIN_CODE=... start_sim ...).
start_sim() {
  local dir=$1 log=$2 program=$3
  shift 3
  "$program" --dir "$dir" "$@" </dev/null >"$log" 2>&1 &
  # shellcheck disable=SC2034  # read by the caller
  sim_pid=$!
  started_sims+=("$sim_pid")
  wait_for_socket "$dir/encoder" && return 0
  cat "$log" >&2
  return 1
}

# stop_process PID...: ends the processes started here and reaps them; an
# empty or finished one is no error.
stop_process() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# need_files BUILD FILE...: fails, naming the build of scripts/stages.txt
# that makes them, when a FILE is missing (a stage run on its own, without
# scripts/test.sh, which makes the builds a stage needs).
need_files() {
  local build=$1 file missing=()
  shift
  for file in "$@"; do [ -e "$file" ] || missing+=("$file"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "missing ${missing[*]}: the build $build makes them (bash scripts/test.sh STAGE makes the builds a stage needs)" >&2
  return 1
}

# install_main_build PREFIX: installs the main build (build/) into PREFIX and
# fails when anything went outside it (an absolute destination would write
# into the build machine's own directories).
install_main_build() {
  local prefix=$1 outside
  need_files main-build build/CMakeCache.txt
  cmake --install build --prefix "$prefix" >/dev/null
  outside=$(grep -v "^$prefix/" build/install_manifest.txt || true)
  [ -z "$outside" ] || { echo "installed outside the prefix $prefix: $outside" >&2; return 1; }
}
