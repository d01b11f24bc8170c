#!/usr/bin/env bash
# progress_build.sh BUILD_DIR TARGET...: builds the targets on every core and
# shows how far it got. On a terminal Ninja keeps its one progress line; into
# a pipe or a log the progress comes as a line every tenth of the way, while
# compiler messages pass through whole.
set -euo pipefail
dir=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
if [ -t 1 ]; then
  exec cmake --build "$dir" -j "$jobs" --target "$@"
fi
NINJA_STATUS='[%f/%t] ' cmake --build "$dir" -j "$jobs" --target "$@" 2>&1 | awk '
  /^\[[0-9]+\/[0-9]+\] / {
    split(substr($1, 2, length($1) - 2), n, "/")
    tenth = int(10 * n[1] / n[2])
    if (tenth > shown || n[1] == n[2]) { printf "   %3d%%  (%d of %d steps)\n", 10 * tenth, n[1], n[2]; shown = tenth }
    fflush()
    next
  }
  /^ninja: no work to do/ { print "   up to date"; next }
  { print; fflush() }
  BEGIN { shown = 0 }'
