#!/usr/bin/env bash
# before_window_test.sh PROGRAM...: each Qt tool answers --help without a
# display (the help, exit 0, no word of the windowing system) and, with no
# display to open its window on, says so with the remedy (exit 1).
set -uo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in "$@"; do
  name=$(basename "$program")
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$name --help exits $status"
  [[ "$help" == "Usage: $name"* ]] || fail "$name --help: $help"
  [[ "$help" != *qt.qpa* && "$help" != *plugin* ]] || fail "$name --help shows Qt's own error: $help"
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1)
  status=$?
  [ "$status" -eq 1 ] || fail "$name without a display exits $status"
  [[ "$said" == *"no display to open the window on"*"xvfb-run -a $name"* ]] || fail "$name without a display: $said"
done
[ "$failures" -eq 0 ] && echo "both tools answer before their window"
exit $((failures > 0))
