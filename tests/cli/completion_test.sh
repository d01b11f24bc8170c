#!/usr/bin/env bash
# The bash completion of norvik offers the program's own subcommands.
# usage: completion_test.sh COMPLETION_FILE NORVIK
set -euo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
PATH="$(dirname "$2"):$PATH"

offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _norvik
    echo "${COMPREPLY[*]}"
}

expect() {
    local want="$1"
    shift
    local got
    got="$(offered "$@")"
    if [[ $got != "$want" ]]; then
        echo "completing '$*': expected '$want', got '$got'" >&2
        exit 1
    fi
}

expect "locker login-code" norvik lo
expect "login-code" norvik log
expect "set status" norvik login-code ""
expect "clear get set" norvik locker ""
expect "decode make" norvik qr ""
expect "--check-locker" norvik clear --che
expect "female female-vip" norvik hand set 2781 --channel fe
expect "service-card setting-card" norvik hand-type set se
expect "" norvik read ""
top="$(offered norvik "")"
for word in info read issue clear password locker vip hand hand-type fitness validity em4100 qr sound clock eeprom flash boot watch doctor login-code; do
    [[ " $top " == *" $word "* ]] || { echo "'$word' not offered: $top" >&2; exit 1; }
done
echo "completion offers the subcommands"
