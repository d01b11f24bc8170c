#!/usr/bin/env bash
# The man page renders without warnings and describes every subcommand.
# usage: man_page_test.sh MAN_PAGE NORVIK
set -euo pipefail
page="$1"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null || true)"
if [[ -n $warnings ]]; then
    echo "man page warnings:" >&2
    echo "$warnings" >&2
    exit 1
fi
text="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)"
missing=0
while IFS= read -r command; do
    # "locker get" is described as "locker get | set NUMBER | clear": the
    # group's word and the job's word must both be there.
    first="${command%% *}"
    last="${command##* }"
    if ! grep -qE "^ +${first}( |$)" <<<"$text" || ! grep -qw -- "$last" <<<"$text"; then
        echo "not in the man page: $command" >&2
        missing=1
    fi
done < <("$2" --list-commands)
[[ $missing -eq 0 ]] && echo "the man page describes every subcommand"
