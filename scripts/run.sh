#!/usr/bin/env bash
# Sets up and builds, starts the encoder simulator in a temporary directory
# with a guest wristband on it, shows what the integrator example reads from
# it, and opens the workbench against it. While the workbench is open, lines
# typed in this terminal go to the simulator ("?" lists its commands).
# run.sh --groups: prints the package groups it would set up.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# The package groups this command sets up; `run.sh --groups` prints them and
# does nothing else (the test command checks that they stay small).
groups=(build tools display)
if [ "${1:-}" = "--groups" ]; then
  echo "${groups[*]}"
  exit 0
fi
echo "== Setting up (Debian packages of the groups ${groups[*]})"
bash scripts/setup.sh "${groups[@]}"
echo "== Configuring build-run/"
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_BUILD_TESTS=OFF >/dev/null
echo "== Building the simulator, the example and the workbench"
bash scripts/progress_build.sh build-run norvik-encoder-sim encoder_info ReaderWorkbench

dir=$(mktemp -d)
# No card-login code is built in: a random one for this run, handed to both
# the simulator and the library through the environment (not the command line).
NORVIK_CARD_LOGIN_CODE=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
export NORVIK_CARD_LOGIN_CODE
sim_input=/dev/null
if [ -t 0 ]; then sim_input=/dev/tty; fi
build-run/sim/norvik-encoder-sim --dir "$dir" --command "place guest 00A1C30D" --command "hand-id 278102A4" <"$sim_input" &
sim=$!
cleanup() { stop_process "$sim"; rm -rf "$dir"; }
trap cleanup EXIT
wait_for_socket "$dir/encoder" 50 || true

export NORVIK_VIRTUAL_HID_DIR="$dir"
echo "== The integrator example against the simulator"
build-run/examples/encoder_info

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'

ReaderWorkbench needs a graphical display, and none is available here
(neither DISPLAY nor WAYLAND_DISPLAY is set). Run this command on a desktop,
or give it a virtual display, for instance:

    xvfb-run -a bash scripts/run.sh
MSG
  exit 1
fi

echo "== ReaderWorkbench against the simulator (a guest wristband 00A1C30D lies on it)"
echo "   Type simulator commands here, e.g.: place fitness 11223344 | remove | ?"
build-run/tools/workbench/ReaderWorkbench
