"""norvik-agent enable and disable as installed (cmake --install of the
runtime and desk components into a prefix of the test's own, so that the
program finds its unit, its autostart entry and its system unit beside
itself), in a home folder of the test's own:

- without a systemd user manager: the autostart entry names the program
  with the --port and --config-dir given to enable, the agent runs on that
  port with those settings, and enable says that a desktop login starts it
  again and that nothing starts it at boot, with linger and the system unit
  as the ways out; disable stops it and removes the entry;
- with a user manager (its private socket, and a systemctl of the test's
  own on PATH that runs the unit's ExecStart as the drop-in gives it): the
  drop-in carries the options, the agent answers on that port, enable says
  what starts it at a login and what at boot; disable removes the drop-in;
- --port 0 is refused (exit status 2);
- the system unit for a dedicated user passes systemd-analyze verify.

Every wait is bounded; the agents started are stopped at the end."""

import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_harness  # noqa: E402

COMMAND_WAIT_S = 30
EXIT_BAD_ARGUMENTS = 2

# systemctl --user as far as enable and disable use it: the unit's agent is
# started from the ExecStart of the user's drop-in (the test always gives
# options), its process id kept beside the log of the calls.
FAKE_SYSTEMCTL = r"""#!/bin/sh
state="$FAKE_SYSTEMD_STATE"
echo "$*" >>"$state/calls"
[ "$1" = --user ] && shift
pid() { [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; }
case "$1" in
  restart)
    line=$(grep '^ExecStart=.' "$HOME/.config/systemd/user/norvik-agent.service.d/enable-options.conf" | tail -n 1)
    eval "set -- ${line#ExecStart=}"
    "$@" >>"$state/agent.log" 2>&1 &
    echo $! >"$state/pid" ;;
  is-active) pid ;;
  disable) pid && kill "$(cat "$state/pid")"; rm -f "$state/pid" ;;
esac
exit 0
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Installed:
    """The runtime and desk components installed into a prefix, and a home."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="norvik-service-")
        self.prefix = os.path.join(self.folder, "prefix")
        build = os.environ["NORVIK_BUILD_DIR"]
        for component in ("runtime", "desk"):
            subprocess.run(["cmake", "--install", build, "--prefix", self.prefix, "--component", component],
                           check=True, capture_output=True, timeout=120)
        self.program = os.path.join(self.prefix, "bin", "norvik-agent")
        libraries = sorted({os.path.dirname(os.path.join(top, name)) for top, _, names in os.walk(self.prefix)
                            for name in names if name.startswith("libNorvikReader.so")})
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        self.environment = {key: value for key, value in os.environ.items()
                            if not key.startswith("XDG_") and key != "DBUS_SESSION_BUS_ADDRESS"}
        self.environment.update(HOME=self.home, LD_LIBRARY_PATH=":".join(libraries),
                                NORVIK_CARD_LOGIN_CODE=agent_harness.LOGIN_CODE,
                                NORVIK_VIRTUAL_HID_DIR=os.path.join(self.folder, "no-encoder"))

    def run(self, *words, environment=None):
        return subprocess.run([self.program, *words], capture_output=True, text=True, timeout=COMMAND_WAIT_S,
                              env=environment or self.environment)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class AgentServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installed = Installed()

    @classmethod
    def tearDownClass(cls):
        cls.installed.run("disable")
        cls.installed.remove()

    def without_manager(self):
        # A runtime folder without the manager's socket: no user manager.
        environment = dict(self.installed.environment)
        environment["XDG_RUNTIME_DIR"] = os.path.join(self.installed.folder, "runtime-without-manager")
        os.makedirs(environment["XDG_RUNTIME_DIR"], exist_ok=True)
        return environment

    def assertStopped(self, port):
        deadline = time.monotonic() + 10
        while answers(port) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(answers(port), f"an agent still answers on {port}")

    def test_autostart_carries_the_options_and_says_what_starts_the_agent(self):
        port = free_port()
        settings = os.path.join(self.installed.folder, "autostart settings")
        metrics = os.path.join(self.installed.folder, "agent.prom")
        environment = self.without_manager()
        done = self.installed.run("--port", str(port), "--config-dir", settings, "--metrics-file", metrics, "enable",
                                  environment=environment)
        try:
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            entry = os.path.join(self.installed.home, ".config", "autostart", "norvik-agent.desktop")
            with open(entry) as file:
                exec_lines = [line.rstrip("\n") for line in file if line.startswith("Exec=")]
            # The folder's name has a blank: it is quoted, the plain words are not.
            self.assertEqual(exec_lines, [f'Exec="{self.installed.program}" serve --port {port} '
                                          f'--config-dir "{settings}" --metrics-file {metrics}'])
            self.assertTrue(answers(port), done.stdout)
            self.assertTrue(os.path.exists(os.path.join(settings, "token")), "the agent serves the given settings")
            said = done.stdout
            for words in (f"on port {port}", f"with the settings in {settings}", f"writing its metrics to {metrics}",
                          "it runs now",
                          "a desktop login of", "nothing starts it at boot, at a console or ssh login",
                          "no systemd user manager runs", "sudo loginctl enable-linger",
                          os.path.join(self.installed.prefix, "share", "norvik-agent", "norvik-agent@.service"),
                          "/usr/share/doc/norvik/agent.md"):
                self.assertIn(words, said)
            self.assertNotIn("every desktop login", said)
        finally:
            stopped = self.installed.run("disable", environment=environment)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertStopped(port)
        self.assertFalse(os.path.exists(entry))

    def test_the_user_unit_gets_a_drop_in_with_the_options(self):
        state = os.path.join(self.installed.folder, "systemd")
        runtime = os.path.join(state, "runtime")
        fake_bin = os.path.join(state, "bin")
        os.makedirs(os.path.join(runtime, "systemd"))
        os.makedirs(fake_bin)
        manager = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        manager.bind(os.path.join(runtime, "systemd", "private"))
        systemctl = os.path.join(fake_bin, "systemctl")
        with open(systemctl, "w") as file:
            file.write(FAKE_SYSTEMCTL)
        os.chmod(systemctl, stat.S_IRWXU)
        environment = dict(self.installed.environment, XDG_RUNTIME_DIR=runtime, FAKE_SYSTEMD_STATE=state,
                           PATH=fake_bin + os.pathsep + os.environ["PATH"])
        port = free_port()
        settings = os.path.join(state, "settings")
        drop_in = os.path.join(self.installed.home, ".config", "systemd", "user", "norvik-agent.service.d",
                               "enable-options.conf")
        try:
            done = self.installed.run("enable", "--port", str(port), "--config-dir", settings, environment=environment)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(drop_in) as file:
                lines = file.read().splitlines()
            self.assertIn("ExecStart=", lines)
            self.assertIn(f'ExecStart="{self.installed.program}" serve --port {port} --config-dir {settings}', lines)
            self.assertTrue(answers(port))
            with open(os.path.join(state, "calls")) as file:
                calls = file.read().splitlines()
            unit = os.path.join(self.installed.prefix, "lib", "systemd", "user", "norvik-agent.service")
            self.assertEqual(calls[:3], ["--user daemon-reload", f"--user enable {unit}",
                                         "--user restart norvik-agent.service"])
            said = done.stdout
            for words in ("as the systemd user service norvik-agent.service", f"on port {port}",
                          "at every login of", "(desktop, console or ssh)"):
                self.assertIn(words, said)
            if not os.path.exists("/var/lib/systemd/linger/" + pwd.getpwuid(os.geteuid()).pw_name):
                self.assertIn("nothing starts it at boot", said)
                self.assertIn("sudo loginctl enable-linger", said)
        finally:
            stopped = self.installed.run("disable", environment=environment)
            manager.close()
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertStopped(port)
        self.assertFalse(os.path.exists(drop_in))

    def test_a_port_chosen_by_the_system_is_refused(self):
        done = self.installed.run("--port", "0", "enable", environment=self.without_manager())
        self.assertEqual(done.returncode, EXIT_BAD_ARGUMENTS)
        self.assertIn("enable needs a fixed port", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.installed.home, ".config", "autostart")))

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_the_system_unit_for_a_dedicated_user_is_valid(self):
        template = os.path.join(self.installed.prefix, "share", "norvik-agent", "norvik-agent@.service")
        with open(template) as file:
            text = file.read()
        self.assertIn(f"ExecStart={self.installed.program} serve\n", text)
        self.assertIn("User=%i\n", text)
        self.assertIn("WantedBy=multi-user.target\n", text)
        # An instance for a user every system has (not nobody, which
        # systemd warns about): no warning at all.
        folder = os.path.join(self.installed.folder, "system-unit")
        os.makedirs(folder)
        instance = os.path.join(folder, "norvik-agent@daemon.service")
        shutil.copy(template, instance)
        checked = subprocess.run(["systemd-analyze", "verify", "--man=no", instance], capture_output=True,
                                 text=True, timeout=COMMAND_WAIT_S)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
