#!/usr/bin/env bash
# A site set up as docs/deployment.md says, on this machine but in private
# mount and network namespaces: /etc and /usr/local are overlays that vanish
# with the test, the agent's port is the namespace's own. The build is
# installed into /usr/local (library and desk component), then:
#   - norvik login-code set writes /etc/norvik/reader.conf (root, plugdev,
#     0640) from standard input, and refuses a code on the command line;
#   - a desk user in plugdev reads a wristband from the simulator with the
#     code from the file alone; a user outside plugdev is told the remedy;
#   - a file every user may read is used and warned about (status, doctor);
#     one every user may change is ignored;
#   - norvik-agent enable, where no user manager runs, installs the user's
#     autostart entry and starts an agent that reads a wristband; disable
#     stops it and removes the entry;
#   - the unit's ExecStart, run with the unit's environment as a user
#     manager would, gives an agent that reads a wristband: the code comes
#     from the settings file, nothing secret from the unit;
#   - with a user manager (a stand-in systemctl that runs the unit's
#     ExecStart), enable and disable ask it for the unit of this user only,
#     and enable says what starts the agent at a login and at boot.
# usage: site_install_test.sh BUILD_DIR   (root; exit 77 = skipped)
set -euo pipefail
build=$(cd "${1:?usage: site_install_test.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

if [[ ${NORVIK_SITE_TEST_INSIDE:-} != 1 ]]; then
    if [[ $(id -u) -ne 0 ]] || ! unshare --mount --net true 2>/dev/null; then
        echo "skipped: needs root and private mount and network namespaces (unshare)"
        exit 77
    fi
    NORVIK_SITE_TEST_INSIDE=1 exec unshare --mount --net --propagation private bash "$0" "$@"
fi

readonly code=5A17C0DE desk=norvik-desk other=norvik-other origin=http://desk.test port=47811
work=$(mktemp -d /tmp/norvik-site.XXXXXX)
chmod 755 "$work"
started=()
cleanup() {
    # An agent that enable started, should the test stop before disable.
    if id "$desk" >/dev/null 2>&1; then as "$desk" /usr/local/bin/norvik-agent disable >/dev/null 2>&1 || true; fi
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    umount -R "$work/layers" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- the private machine: overlays on /etc and /usr/local, loopback up ----
mkdir -p "$work/layers"
mount -t tmpfs tmpfs "$work/layers"
for dir in /etc /usr/local; do
    layer="$work/layers/${dir//\//_}"
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layer/upper,workdir=$layer/work" "$dir"
done
ip link set lo up
[[ ! -e /etc/norvik ]] || rm -rf /etc/norvik  # the overlay's copy only

cmake --install "$build" --prefix /usr/local --component runtime >/dev/null
cmake --install "$build" --prefix /usr/local --component desk >/dev/null
ldconfig
mkdir -p "$work/home"
useradd --create-home --home-dir "$work/home/$desk" --groups plugdev --shell /bin/bash "$desk"
useradd --create-home --home-dir "$work/home/$other" --shell /bin/bash "$other"
bin=/usr/local/bin

# as USER COMMAND...: as that user with a fresh login environment, no
# card-login code in it; extra VAR=value words go before the command.
# spawn_as: the same in the background, the program keeping the pid in $!.
as() {
    local user=$1
    shift
    setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$work/home/$user" USER="$user" LOGNAME="$user" PATH="$bin:/usr/bin:/bin" "$@"
}
spawn_as() { (exec setpriv --reuid="$1" --regid="$1" --init-groups env -i HOME="$work/home/$1" USER="$1" \
    LOGNAME="$1" PATH="$bin:/usr/bin:/bin" "${@:2}") & }

# ---- the card-login code ----
status=0
output=$("$bin/norvik" login-code status 2>&1) || status=$?
[[ $status -eq 1 && $output == *"NOT configured"* ]] && pass "status before: not configured" ||
    fail "status before the code was set: exit $status: $output"

status=0
output=$("$bin/norvik" login-code set "$code" </dev/null 2>&1) || status=$?
if [[ $status -eq 2 && $output != *"$code"* && ! -e /etc/norvik/reader.conf ]]; then
    pass "a code on the command line is refused without being repeated"
else
    fail "set with the code as an argument: exit $status: $output"
fi
status=0
output=$(printf 'not-a-code\n' | "$bin/norvik" login-code set 2>&1) || status=$?
[[ $status -eq 2 && ! -e /etc/norvik/reader.conf ]] && pass "an invalid code is refused" ||
    fail "set with an invalid code: exit $status: $output"
status=0
output=$(printf '5a17c0de\n' | as "$desk" "$bin/norvik" login-code set 2>&1) || status=$?
[[ $status -eq 1 && $output == *sudo* && ! -e /etc/norvik/reader.conf ]] && pass "a desk user may not set it" ||
    fail "set by a desk user: exit $status: $output"

printf '5a17c0de\n' | "$bin/norvik" login-code set >/dev/null || fail "set from standard input failed"
if [[ "$(stat -c '%U %G %a' /etc/norvik/reader.conf)" == "root plugdev 640" ]] &&
    grep -qx "card-login-code = $code" /etc/norvik/reader.conf &&
    [[ "$(ls -A /etc/norvik)" == reader.conf ]]; then
    pass "set wrote /etc/norvik/reader.conf: root plugdev 640, nothing else left"
else
    fail "the written file: $(ls -la /etc/norvik)"
fi

output=$(as "$desk" "$bin/norvik" login-code status 2>&1) || fail "status for the desk user: $output"
[[ $output == *"configured, from /etc/norvik/reader.conf"* ]] && pass "the desk user's code comes from the file" ||
    fail "status for the desk user: $output"
status=0
output=$(as "$other" "$bin/norvik" login-code status 2>&1) || status=$?
[[ $status -eq 1 && $output == *"Permission denied"* && $output == *"usermod -aG plugdev"* ]] &&
    pass "a user outside plugdev is told the remedy" || fail "status outside plugdev: exit $status: $output"
# Its first line names what is in the way, not a file to write.
[[ $(head -n 1 <<<"$output") == *"NOT configured for this user: /etc/norvik/reader.conf cannot be read"* &&
    $(head -n 1 <<<"$output") != *"login-code set"* ]] &&
    pass "the summary outside plugdev names the closed file" || fail "status outside plugdev: $output"

# ---- the simulator, run by the desk user with the same code ----
encoder="$work/encoder"
mkdir -m 755 "$encoder" && chown "$desk" "$encoder"
spawn_as "$desk" NORVIK_CARD_LOGIN_CODE=$code "$bin/norvik-encoder-sim" --dir "$encoder" \
    --command "place guest 00A1C30D" </dev/null >"$work/sim.log" 2>&1
started+=($!)
for _ in $(seq 100); do [[ -S $encoder/encoder ]] && break; sleep 0.1; done
[[ -S $encoder/encoder ]] || { cat "$work/sim.log"; fail "the simulator did not start"; exit 1; }

output=$(as "$desk" NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik" read 2>&1) || true
[[ $output == 00A1C30D ]] && pass "norvik read with the code from the file" || fail "norvik read: $output"

# The doctor's exit status says whether wristband jobs can work: for the desk
# user they can; for a user outside plugdev, with the encoder open to it,
# they cannot (the settings file is closed to it).
status=0
output=$(as "$desk" NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik" doctor 2>&1) || status=$?
[[ $status -eq 0 ]] && pass "doctor for the desk user: exit 0" || fail "doctor for the desk user: exit $status: $output"
chmod 777 "$encoder/encoder"
status=0
output=$(as "$other" NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik" doctor 2>&1) || status=$?
[[ $status -eq 11 && $output == *"encoder found by the library"* && $output == *"cannot be read by this user"* ]] &&
    pass "doctor outside plugdev: the encoder found, exit 11" || fail "doctor outside plugdev: exit $status: $output"
chmod 755 "$encoder/encoder"

chmod 644 /etc/norvik/reader.conf
output=$(as "$desk" "$bin/norvik" login-code status 2>&1) || true
doctor=$(as "$desk" NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik" doctor 2>&1) || true
if [[ $output == *"configured, from /etc/norvik/reader.conf"* && $output == *"every user of this PC can read"* &&
    $doctor == *"every user of this PC can read"* ]]; then
    pass "a file every user may read: used, and status and doctor warn"
else
    fail "file mode 644: status: $output; doctor: $doctor"
fi
chmod 666 /etc/norvik/reader.conf
status=0
output=$(as "$desk" NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik" read 2>&1) || status=$?
report=$(as "$desk" "$bin/norvik" login-code status 2>&1) || true
[[ $status -eq 11 && $report == *"every user may change it"* ]] && pass "a file every user may change is ignored" ||
    fail "file mode 666: read exit $status: $output; status: $report"
chmod 640 /etc/norvik/reader.conf

# ---- the web agent ----
# read_through_agent: a page's read job through the agent on the port; the
# token goes to the client on its standard input.
read_through_agent() {
    as "$desk" "$bin/norvik-agent" token | python3 -c '
import http.client, sys
token = sys.stdin.readline().strip()
connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=30)
connection.request("POST", "/v1/read", body="{}", headers={
    "Origin": sys.argv[2], "Authorization": "Bearer " + token, "Content-Type": "application/json"})
print(connection.getresponse().read().decode())' "$port" "$origin"
}
port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
wait_for_port() {
    for _ in $(seq 100); do port_answers && return 0; sleep 0.1; done
    return 1
}

as "$desk" "$bin/norvik-agent" allow "$origin" >/dev/null
entry="$work/home/$desk/.config/autostart/norvik-agent.desktop"
output=$(as "$desk" NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik-agent" enable 2>&1) || fail "enable: $output"
if [[ -f $entry ]] && grep -qx "Exec=\"$bin/norvik-agent\" serve" "$entry" && wait_for_port &&
    [[ $output == *"nothing starts it at boot"* && $output == *"loginctl enable-linger $desk"* ]]; then
    pass "enable without a user manager: the user's autostart entry, and the agent runs"
else
    fail "enable without a user manager: $output; entry: $(cat "$entry" 2>&1)"
fi
[[ ! -e /etc/xdg/autostart/norvik-agent.desktop ]] || fail "an autostart entry for every user exists"
reply=$(read_through_agent 2>&1) || true
[[ $reply == *'"wristband":"00A1C30D"'* && $reply == *'"ok":true'* ]] &&
    pass "the enabled agent reads a wristband with the code from the file" || fail "read through the enabled agent: $reply"
output=$(as "$desk" "$bin/norvik-agent" disable 2>&1) || fail "disable: $output"
sleep 0.2
if [[ ! -e $entry ]] && ! port_answers; then
    pass "disable stops the agent and removes the entry"
else
    fail "disable: $output"
fi

unit=/usr/local/lib/systemd/user/norvik-agent.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
mapfile -t unit_environment < <(sed -n 's/^Environment=//p' "$unit")
if grep -Eq "^(Environment|EnvironmentFile)=.*|NORVIK_CARD_LOGIN_CODE" "$unit"; then
    fail "the unit carries an environment or the code: $(grep -E 'Environment|NORVIK' "$unit")"
fi
[[ $exec_start == "$bin/norvik-agent serve" ]] || fail "ExecStart is '$exec_start'"
# As the user manager runs it: the user's login environment, the unit's own
# Environment= lines and umask; the simulator's folder is the test's only addition.
read -r -a exec_words <<<"$exec_start"
(umask 077 && exec setpriv --reuid="$desk" --regid="$desk" --init-groups env -i HOME="$work/home/$desk" USER="$desk" \
    LOGNAME="$desk" SHELL=/bin/bash PATH="$bin:/usr/bin:/bin" "${unit_environment[@]}" NORVIK_VIRTUAL_HID_DIR="$encoder" \
    "${exec_words[@]}") >"$work/unit.log" 2>&1 &
unit_agent=$!
started+=("$unit_agent")
wait_for_port || fail "the unit's ExecStart did not listen: $(cat "$work/unit.log")"
reply=$(read_through_agent 2>&1) || true
[[ $reply == *'"wristband":"00A1C30D"'* && $reply == *'"ok":true'* ]] &&
    pass "the unit's ExecStart with the unit's environment reads a wristband" || fail "read through the unit's agent: $reply"
kill "$unit_agent"
wait "$unit_agent" 2>/dev/null || true

# ---- with a user manager: enable and disable ask it, for this user ----
runtime="$work/run/$desk"
mkdir -p "$runtime/systemd" "$work/fakebin"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$runtime/systemd/private"
chown -R "$desk" "$work/run"
# The stand-in runs the unit's ExecStart on restart, as the manager would,
# and stops it on disable; is-active says whether it runs.
cat >"$work/fakebin/systemctl" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/systemctl.log"
pid() { [ -f "$work/unit.pid" ] && kill -0 "\$(cat "$work/unit.pid")" 2>/dev/null; }
case "\$2" in
  restart) \$(sed -n 's/^ExecStart=//p' "$unit") >>"$work/unit-manager.log" 2>&1 & echo \$! >"$work/unit.pid" ;;
  is-active) pid ;;
  disable) pid && kill "\$(cat "$work/unit.pid")" ;;
esac
exit 0
FAKE
chmod 755 "$work/fakebin/systemctl"
touch "$work/systemctl.log" "$work/unit.pid" "$work/unit-manager.log" &&
    chmod 666 "$work/systemctl.log" "$work/unit.pid" "$work/unit-manager.log"
mkdir -p "$(dirname "$entry")" && touch "$entry" && chown -R "$desk" "$(dirname "$entry")"
with_manager() { as "$desk" XDG_RUNTIME_DIR="$runtime" PATH="$work/fakebin:$bin:/usr/bin:/bin" "$@"; }
output=$(with_manager NORVIK_VIRTUAL_HID_DIR="$encoder" "$bin/norvik-agent" enable 2>&1) || fail "enable with a user manager: $output"
[[ $output == *"at every login of $desk"* && $output == *"loginctl enable-linger $desk"* ]] ||
    fail "enable with a user manager says: $output"
with_manager "$bin/norvik-agent" disable >/dev/null 2>&1 || fail "disable with a user manager"
expected=$'--user daemon-reload\n--user enable norvik-agent.service\n--user restart norvik-agent.service\n--user disable --now norvik-agent.service'
if [[ "$(grep -v is-active "$work/systemctl.log")" == "$expected" && ! -e $entry ]]; then
    pass "with a user manager: systemctl --user enable, restart and disable norvik-agent.service, no autostart entry"
else
    fail "with a user manager: systemctl got: $(cat "$work/systemctl.log"); entry left: $([[ -e $entry ]] && echo yes)"
fi

((failures == 0)) || { echo "$failures failed" >&2; exit 1; }
echo "site installation checked"
