"""norvik-encoder-sim and norvik-agent as separate processes for the agent's
tests: a simulated encoder with a wristband on it, an agent reaching it
through the virtual HID folder, its settings in a folder of the test's own,
and plain HTTP requests to it. Every wait is bounded.

The programs come from the environment: NORVIK_AGENT and NORVIK_ENCODER_SIM
(paths), as set by the build's test registration or by scripts/stages/."""

import base64
import http.client
import json
import os
import resource
import select
import shutil
import socket
import struct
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
    for pipe in (process.stdin, process.stdout):
        if pipe:
            pipe.close()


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
    """norvik-agent on a port of the system's choice (or `port`), with its own
    settings; `descriptors` lowers its limit of open files, `arguments` are
    further options of serve."""

    def __init__(self, config_folder, environment, origins, port=0, descriptors=None, arguments=()):
        self.config = config_folder
        os.makedirs(config_folder, mode=0o700, exist_ok=True)
        if origins is not None:
            with open(os.path.join(config_folder, "origins"), "w") as file:
                file.write("".join(origin + "\n" for origin in origins))
        self.log_path = os.path.join(config_folder, "agent.log")
        self.log_file = open(self.log_path, "a")
        limit = None
        if descriptors is not None:
            def limit():
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        self.process = subprocess.Popen(
            [program("NORVIK_AGENT"), "serve", "--config-dir", config_folder, "--port", str(port), *arguments],
            stdout=subprocess.PIPE, stderr=self.log_file, text=True, env=environment, preexec_fn=limit)
        line = read_line(self.process)
        if not line or "listening on http://127.0.0.1:" not in line:
            stop(self.process)
            self.log_file.close()
            raise RuntimeError(f"the agent did not start: {line!r}; {self.log()[-500:]}")
        self.port = int(line.rsplit(":", 1)[1].strip("/"))
        self.token = subprocess.run(
            [program("NORVIK_AGENT"), "token", "--config-dir", config_folder],
            capture_output=True, text=True, timeout=LINE_WAIT_S, check=True).stdout.strip()

    def log(self):
        if not self.log_file.closed:
            self.log_file.flush()
        with open(self.log_path, errors="replace") as file:
            return file.read()

    def running(self):
        return self.process.poll() is None

    def cpu_seconds(self):
        """User and system time the agent has used so far."""
        with open(f"/proc/{self.process.pid}/stat") as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def terminate(self):
        """SIGTERM; (seconds until it ended, exit status)."""
        started = time.monotonic()
        self.process.terminate()
        try:
            status = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait(timeout=5)
        self.close_files()
        return time.monotonic() - started, status

    def stop(self):
        stop(self.process)
        self.close_files()

    def close_files(self):
        if not self.process.stdout.closed:
            self.process.stdout.close()
        if not self.log_file.closed:
            self.log_file.close()


def raw_exchange(port, data, timeout_s=10):
    """Sends raw request bytes; (status or None, body as JSON or None) of the reply."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout_s) as connection:
        connection.sendall(data)
        reply = b""
        try:
            while b"\r\n\r\n" not in reply or len(reply) < reply.index(b"\r\n\r\n") + 4 + _length(reply):
                chunk = connection.recv(65536)
                if not chunk:
                    break
                reply += chunk
        except (ConnectionResetError, socket.timeout):
            pass
    if not reply.startswith(b"HTTP/1.1 "):
        return None, None
    head, _, body = reply.partition(b"\r\n\r\n")
    try:
        parsed = json.loads(body.decode())
    except ValueError:
        parsed = None
    return int(head[9:12]), parsed


def _length(reply):
    head = reply.split(b"\r\n\r\n", 1)[0].lower()
    for line in head.split(b"\r\n"):
        if line.startswith(b"content-length:"):
            return int(line.split(b":", 1)[1])
    return 0


class Events:
    """A WebSocket on /v1/events, spoken by hand: the upgrade's status and
    the server's frames (unmasked)."""

    def __init__(self, port, origin, protocols, timeout_s=10):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout_s)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: {origin}\r\n"
                             f"Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                             f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Protocol: {protocols}\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.socket.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        lines = head.decode(errors="replace").split("\r\n")
        self.status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/1.1 ") else None
        self.headers = {name.lower(): value.strip() for name, _, value in
                        (line.partition(":") for line in lines[1:])}

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.socket.recv(4096)
            if not chunk:
                raise ConnectionError("closed without a close frame")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def frame(self):
        """(opcode, payload) of the next frame."""
        first, second = self._take(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack("!H", self._take(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", self._take(8))[0]
        return first & 0x0F, self._take(length)

    def message(self):
        opcode, payload = self.frame()
        return json.loads(payload.decode()) if opcode == 1 else None

    def close_frame(self):
        """(code, reason) of the close frame, after any messages."""
        while True:
            opcode, payload = self.frame()
            if opcode == 8:
                return struct.unpack("!H", payload[:2])[0], payload[2:].decode(errors="replace")

    def close(self):
        self.socket.close()


class Rig:
    """A simulator with a guest wristband and an agent in front of it."""

    def __init__(self, origins, **agent_options):
        self.folder = tempfile.mkdtemp(prefix="norvik-agent-")
        self.settings = os.path.join(self.folder, "settings")
        environment = dict(os.environ)
        environment["NORVIK_CARD_LOGIN_CODE"] = LOGIN_CODE
        environment["NORVIK_VIRTUAL_HID_DIR"] = os.path.join(self.folder, "encoder")
        environment.pop("TZ", None)
        self.environment = environment
        self.origins = origins
        self.encoder_folder = environment["NORVIK_VIRTUAL_HID_DIR"]
        os.makedirs(self.encoder_folder)
        self.sim = Simulator(self.encoder_folder, environment)
        try:
            self.sim.command(f"place guest {GUEST}")
            self.agent = Agent(self.settings, environment, origins, **agent_options)
        except Exception:
            self.sim.stop()
            raise

    def start_agent(self, **agent_options):
        """A new agent on the same settings (the old one must have ended)."""
        self.agent = Agent(self.settings, self.environment, None, **agent_options)
        return self.agent
    def restart_agent(self):
        """Stops the agent and starts it again on the same port with the same
        settings (and so the same token)."""
        port, config = self.agent.port, self.agent.config
        self.agent.stop()
        self.agent = Agent(config, self.environment, None, port=port)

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
