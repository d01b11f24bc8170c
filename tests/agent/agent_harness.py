"""norvik-encoder-sim and norvik-agent as separate processes for the agent's
tests: a simulated encoder with a wristband on it, an agent reaching it
through the virtual HID folder, its settings in a folder of the test's own,
and plain HTTP requests to it. Every wait is bounded.

The programs come from the environment: NORVIK_AGENT and NORVIK_ENCODER_SIM
(paths), as set by the build's test registration or by scripts/stages/."""

import http.client
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

# The card-login code of the tests: set for the simulator and the agent alike;
# it must never appear in a reply or a log line.
LOGIN_CODE = "5A17C0DE"
GUEST = "00A1C30D"
LINE_WAIT_S = 10


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        raise RuntimeError(f"{variable} must name the program (got {path!r})")
    return path


def read_line(process, timeout_s=LINE_WAIT_S):
    """The next line of the process's standard output, or None after the wait."""
    deadline = time.monotonic() + timeout_s
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return None
        ready, _, _ = select.select([process.stdout], [], [], remaining)
        if ready:
            line = process.stdout.readline()
            return line.rstrip("\n") if line else None


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)


class Simulator:
    """norvik-encoder-sim with scene commands on its standard input."""

    def __init__(self, folder, environment):
        self.process = subprocess.Popen(
            [program("NORVIK_ENCODER_SIM"), "--dir", folder],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1, env=environment)
        line = read_line(self.process)
        if not line or "listening on" not in line:
            stop(self.process)
            raise RuntimeError(f"the simulator did not start: {line!r}")
        # The encoder accepts the test's code whatever its build default is.
        self.command("login-code " + LOGIN_CODE)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return read_line(self.process) or ""

    def stop(self):
        stop(self.process)


class Agent:
    """norvik-agent on a port of the system's choice, with its own settings."""

    def __init__(self, config_folder, environment, origins, port=0):
        self.config = config_folder
        os.makedirs(config_folder, mode=0o700, exist_ok=True)
        with open(os.path.join(config_folder, "origins"), "w") as file:
            file.write("".join(origin + "\n" for origin in origins))
        self.log_path = os.path.join(config_folder, "agent.log")
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [program("NORVIK_AGENT"), "serve", "--config-dir", config_folder, "--port", str(port)],
            stdout=subprocess.PIPE, stderr=self.log_file, text=True, env=environment)
        line = read_line(self.process)
        if not line or "listening on http://127.0.0.1:" not in line:
            stop(self.process)
            raise RuntimeError(f"the agent did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1].strip("/"))
        self.token = subprocess.run(
            [program("NORVIK_AGENT"), "token", "--config-dir", config_folder],
            capture_output=True, text=True, timeout=LINE_WAIT_S, check=True).stdout.strip()

    def log(self):
        self.log_file.flush()
        with open(self.log_path) as file:
            return file.read()

    def running(self):
        return self.process.poll() is None

    def stop(self):
        stop(self.process)
        self.process.stdout.close()
        self.log_file.close()


class Rig:
    """A simulator with a guest wristband and an agent in front of it."""

    def __init__(self, origins):
        self.folder = tempfile.mkdtemp(prefix="norvik-agent-")
        environment = dict(os.environ)
        environment["NORVIK_CARD_LOGIN_CODE"] = LOGIN_CODE
        environment["NORVIK_VIRTUAL_HID_DIR"] = os.path.join(self.folder, "encoder")
        environment.pop("TZ", None)
        self.environment = environment
        self.origins = origins
        os.makedirs(environment["NORVIK_VIRTUAL_HID_DIR"])
        self.sim = Simulator(environment["NORVIK_VIRTUAL_HID_DIR"], environment)
        try:
            self.sim.command(f"place guest {GUEST}")
            self.agent = Agent(os.path.join(self.folder, "settings"), environment, origins)
        except Exception:
            self.sim.stop()
            raise

    def restart_agent(self):
        """Stops the agent and starts it again on the same port with the same
        settings (and so the same token)."""
        port, config = self.agent.port, self.agent.config
        self.agent.stop()
        self.agent = Agent(config, self.environment, self.origins, port=port)

    def request(self, method, path, headers=None, body=None, timeout_s=15, host=None, address="127.0.0.1"):
        """(status, headers as a dict with lower-case names, parsed JSON body or None)."""
        connection = http.client.HTTPConnection(address, self.agent.port, timeout=timeout_s)
        try:
            connection.putrequest(method, path, skip_host=host is not None, skip_accept_encoding=True)
            if host is not None:
                connection.putheader("Host", host)
            data = body.encode() if isinstance(body, str) else body
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            if data is not None:
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data)
            response = connection.getresponse()
            text = response.read().decode()
            reply_headers = {name.lower(): value for name, value in response.getheaders()}
            try:
                parsed = json.loads(text) if text else None
            except ValueError:
                parsed = None
            return response.status, reply_headers, parsed
        finally:
            connection.close()

    def stop(self):
        self.agent.stop()
        self.sim.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
