"""norvik-agent under abuse and failure, the real program against
norvik-encoder-sim on the loopback interface: every desk job answers with
JSON whatever the encoder does; idle or half-sent connections and a lowered
descriptor limit lock no page out and burn no processor; a restarted agent
binds its port at once while a second one is refused with its own status;
queued jobs are answered when their wait is over and a stop answers
everything within a fraction of a second; the token never reaches the log,
repeated refusals are summarised; health, the client's files, origins added
while running, hex numbers and bytes that are not UTF-8. Every wait is
bounded; the numbers measured are printed."""

import concurrent.futures
import fcntl
import http.client
import json
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_harness  # noqa: E402
from agent_harness import GUEST  # noqa: E402

PAGE = "http://127.0.0.1:8331"
LATE_PAGE = "http://127.0.0.1:8332"
CHECKOUT = "0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60"
EXIT_BAD_ARGUMENTS = 2
EXIT_PORT_TAKEN = 3
FLOOD_CONNECTIONS = 1000
DESCRIPTOR_LIMIT = 64
HELD_CONNECTIONS = 100
CPU_WINDOW_S = 3

# Every job the agent offers, with arguments that check.
OFFERED_JOBS = [
    ("info", {}), ("read", {}), ("issue", {"wristband": GUEST}), ("clear", {}), ("password", {}),
    ("locker/get", {}), ("locker/set", {"locker": "17"}), ("locker/clear", {}), ("vip/get", {}),
    ("vip/set", {"vip_room": "12"}), ("hand/get", {}), ("hand/set", {"hand_number": "2781"}),
    ("hand-type/get", {}), ("hand-type/set", {"type": "service-card"}), ("fitness/read", {}),
    ("fitness/issue", {"wristband": GUEST}), ("fitness/clear", {}), ("validity/get", {}),
    ("validity/set", {"wristband": GUEST, "validity": 2}), ("qr/make", {}), ("qr/decode", {"checkout": CHECKOUT}),
]


def measured(what, value):
    print(f"measured: {what}: {value}", file=sys.stderr)


def pieces(secret, length=8):
    return {secret[i:i + length] for i in range(len(secret) - length + 1)}


class Client:
    """Requests of an allowed page to one rig."""

    def __init__(self, rig, origin=PAGE):
        self.rig = rig
        self.origin = origin

    def headers(self, token=None, origin=None):
        return {"Origin": origin or self.origin, "Content-Type": "application/json",
                "Authorization": "Bearer " + (token if token is not None else self.rig.agent.token)}

    def job(self, path, arguments=None, timeout_s=30, **options):
        return self.rig.request("POST", "/v1/" + path, self.headers(**options), json.dumps(arguments or {}),
                                timeout_s=timeout_s)

    def timed_job(self, path, arguments=None):
        started = time.monotonic()
        status, _, reply = self.job(path, arguments)
        return status, reply, time.monotonic() - started


class SharedRigTest(unittest.TestCase):
    """Cases that leave the agent as they found it share one rig."""

    @classmethod
    def setUpClass(cls):
        cls.rig = agent_harness.Rig([PAGE])
        cls.client = Client(cls.rig)

    @classmethod
    def tearDownClass(cls):
        cls.rig.stop()

    def setUp(self):
        for line in ("remove", "answer", "plug", "wrong-echo off", f"place guest {GUEST}"):
            self.rig.sim.command(line)

    def assertStillServes(self):
        self.assertTrue(self.rig.agent.running())
        status, _, reply = self.client.job("version")
        self.assertEqual((status, reply["ok"]), (200, True))

    def test_every_job_answers_json_whatever_the_encoder_does(self):
        # A vanished encoder for every job; the slow failures for the job
        # that reads most (the encoder held by another program is in the
        # stop case below).
        situations = [("unplugged", ["unplug"], OFFERED_JOBS),
                      ("silent", ["silent"], [("info", {})]),
                      ("wrong echo", ["wrong-echo on"], [("info", {})])]
        for situation, scene, jobs in situations:
            self.setUp()
            for line in scene:
                self.rig.sim.command(line)
            for path, arguments in jobs:
                with self.subTest(situation=situation, job=path):
                    status, reply, seconds = self.client.timed_job(path, arguments)
                    self.assertEqual(status, 200, reply)
                    self.assertIsInstance(reply["result"], int)
                    self.assertEqual(reply["ok"], path == "qr/decode", reply)
                    self.assertTrue(reply["message"])
                    if path == "info":
                        measured(f"info, {situation}", f"{seconds:.2f} s, result {reply['result']}")
        self.assertStillServes()

    def test_reads_on_a_silent_encoder_queue_as_documented(self):
        # One read: the card login waits 2 s for its reply, and the cause
        # comes from the library, with no second exchange. Each begins when
        # the late replies' settling (500 ms after a missed reply, such as
        # another case's) is over.
        self.rig.sim.command("silent")
        time.sleep(0.6)
        status, reply, seconds = self.client.timed_job("read")
        measured("read, the encoder silent", f"{seconds:.2f} s, result {reply['result']}")
        self.assertEqual((status, reply["result"], reply["outcome"]), (200, 2, "link"), reply)
        self.assertLess(seconds, 2.4)
        time.sleep(0.6)
        # Six at once: the first runs 2 s, the second starts before its
        # 2.5 s are up and runs, the other four are answered 503 unrun at 2.5 s.
        with concurrent.futures.ThreadPoolExecutor(6) as pool:
            answers = [future.result(timeout=60) for future in
                       [pool.submit(self.client.timed_job, "read") for _ in range(6)]]
        ran = sorted(seconds for status, _, seconds in answers if status == 200)
        busy = sorted(seconds for status, reply, seconds in answers if status == 503 and reply["error"] == "busy")
        measured("six reads at once, the encoder silent",
                 "ran after " + ", ".join(f"{t:.2f}" for t in ran) + " s; 503 after " +
                 ", ".join(f"{t:.2f}" for t in busy) + " s")
        self.assertEqual((len(ran), len(busy)), (2, 4), answers)
        for seconds in busy:
            self.assertGreaterEqual(seconds, 2.4)
        self.assertStillServes()

    def test_a_page_is_served_beside_a_thousand_idle_or_half_sent_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        count = min(FLOOD_CONNECTIONS, hard - 100)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, count + 100), hard))
        port = self.rig.agent.port
        held = []
        try:
            for i in range(count):
                connection = socket.create_connection(("127.0.0.1", port), timeout=5)
                if i % 2:
                    connection.sendall(f"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: ".encode())
                held.append(connection)
            status, reply, seconds = self.client.timed_job("read")
            measured(f"read beside {count} held connections", f"{seconds * 1000:.1f} ms")
            self.assertEqual((status, reply["result"], reply["wristband"]), (200, 0, GUEST))
        finally:
            for connection in held:
                connection.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        self.assertStillServes()

    def test_a_second_agent_is_refused_with_its_own_status_and_names_the_first(self):
        other = os.path.join(self.rig.folder, "other-settings")
        result = subprocess.run([agent_harness.program("NORVIK_AGENT"), "serve", "--config-dir", other,
                                 "--port", str(self.rig.agent.port)],
                                capture_output=True, text=True, timeout=30, env=self.rig.environment)
        self.assertEqual(result.returncode, EXIT_PORT_TAKEN, result.stderr)
        self.assertIn(f"norvik-agent (process {self.rig.agent.process.pid})", result.stderr)
        self.assertIn("--port", result.stderr)
        self.assertStillServes()

    def test_the_token_never_reaches_the_log(self):
        token = self.rig.agent.token
        port = self.rig.agent.port
        self.rig.request("POST", "/v1/" + token, self.client.headers(), "{}")
        self.rig.request("POST", "/" + token, self.client.headers(), "{}")
        self.rig.request("GET", "/v1/health/" + token, {})
        for origin in ("http://" + token, "http://" + token.upper() + ".example", token, "https://x/" + token[:40]):
            self.rig.request("POST", "/v1/read", self.client.headers(origin=origin), "{}")
        agent_harness.raw_exchange(port, f"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                         f"Origin: {PAGE}\r\nAuthorization: Bearer {token}x\r\n\r\n".encode())
        events = agent_harness.Events(port, "http://" + token, "norvik-events, norvik-token." + token)
        events.close_frame()
        events.close()
        time.sleep(0.2)
        log = self.rig.agent.log().lower()
        self.assertIn("job=(unknown)", log)
        self.assertEqual([piece for piece in pieces(token) if piece in log], [])

    def test_a_hex_field_given_as_a_number_is_refused(self):
        for field, value, path in [("wristband", 255, "issue"), ("wristband", 10601229, "fitness/issue")]:
            with self.subTest(path):
                status, _, reply = self.client.job(path, {field: value})
                self.assertEqual((status, reply["result"], reply["ok"]), (400, -1, False))
                self.assertIn(f"bad {field} {value}: give 8 hexadecimal digits", reply["message"])
                self.assertIn("as a string", reply["message"])
        self.assertIn(f"guest {GUEST} not issued", self.rig.sim.command("show"))

    def test_health_and_the_client_files_need_no_token_or_origin(self):
        status, headers, reply = self.rig.request("GET", "/v1/health", {})
        self.assertEqual((status, reply["ok"], reply["status"], reply["agent"]), (200, True, "running", "norvik-agent"))
        self.assertNotIn("access-control-allow-origin", headers)
        version = reply["version"]
        status, _, reply = self.rig.request("GET", "/v1/health", {}, host="desk.example:80")
        self.assertEqual((status, reply["error"]), (403, "host"))

        connection = http.client.HTTPConnection("127.0.0.1", self.rig.agent.port, timeout=10)
        try:
            for path, content_type in [("/v1/client.mjs", "text/javascript"),
                                       ("/v1/client.d.ts", "application/typescript")]:
                connection.request("GET", path)
                response = connection.getresponse()
                body = response.read().decode()
                self.assertEqual(response.status, 200)
                self.assertTrue(response.getheader("Content-Type").startswith(content_type))
                self.assertIn("max-age", response.getheader("Cache-Control"))
                self.assertIn("VERSION", body)
                if path.endswith(".mjs"):
                    self.assertIn(f'export const VERSION = "{version}";', body)
                connection.request("GET", path, headers={"If-None-Match": response.getheader("ETag")})
                response = connection.getresponse()
                self.assertEqual((response.status, response.read()), (304, b""))
        finally:
            connection.close()

    def test_an_origin_allowed_while_the_agent_runs_applies_at_once(self):
        status, _, _ = self.client.job("read", origin=LATE_PAGE)
        self.assertEqual(status, 403)
        result = subprocess.run([agent_harness.program("NORVIK_AGENT"), "allow", LATE_PAGE, "--config-dir",
                                 self.rig.settings], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        status, headers, reply = self.client.job("read", origin=LATE_PAGE)
        self.assertEqual((status, reply["wristband"], headers["access-control-allow-origin"]), (200, GUEST, LATE_PAGE))
        self.rig.agent.process.send_signal(signal.SIGHUP)
        deadline = time.monotonic() + 10
        while "allowed origins: 2" not in self.rig.agent.log() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn("allowed origins: 2", self.rig.agent.log())
        self.assertStillServes()

    def test_bytes_that_are_not_utf8_get_a_json_answer(self):
        port = self.rig.agent.port
        token = self.rig.agent.token.encode()
        host = f"127.0.0.1:{port}".encode()

        def request(path=b"/v1/read", origin=PAGE.encode(), authorization=b"Bearer " + token, host_value=host,
                    body=b"{}"):
            return (b"POST " + path + b" HTTP/1.1\r\nHost: " + host_value + b"\r\nOrigin: " + origin +
                    b"\r\nAuthorization: " + authorization + b"\r\nContent-Type: application/json\r\n"
                    b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)

        cases = [
            ("in a JSON string", request(path=b"/v1/issue", body=b'{"wristband": "\xff\xfe"}'), 400),
            ("as a JSON key", request(path=b"/v1/issue", body=b'{"\xc0\xaf": "1"}'), 400),
            ("UTF-8 beyond ASCII in a password", request(path=b"/v1/issue",
                                                         body='{"wristband": "1", "password": "éééé"}'.encode()), 400),
            ("in the origin", request(origin=b"http://\xff\xfe.example"), 403),
            ("in the token", request(authorization=b"Bearer \xff" + token), 401),
            ("in the host", request(host_value=b"\xff:1"), 403),
            ("in the job", request(path=b"/v1/\xff\xfe"), None),
        ]
        for what, data, status in cases:
            with self.subTest(what):
                got, reply = agent_harness.raw_exchange(port, data)
                self.assertIsNotNone(got)
                if status is not None:
                    self.assertEqual(got, status, reply)
                self.assertEqual(reply["ok"], False)
                self.assertTrue(reply["message"].isascii() or got == 400)
        self.rig.agent.log().encode("ascii")
        self.assertStillServes()


class OwnRigTest(unittest.TestCase):
    """Cases that restart, limit or stop the agent get a rig each."""

    def setUp(self):
        self.rig = None

    def tearDown(self):
        if self.rig:
            self.rig.stop()

    def test_a_lowered_descriptor_limit_burns_no_processor_and_serves_a_page(self):
        self.rig = agent_harness.Rig([PAGE], descriptors=DESCRIPTOR_LIMIT)
        port = self.rig.agent.port
        held = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(HELD_CONNECTIONS)]
        try:
            time.sleep(0.5)
            before = self.rig.agent.cpu_seconds()
            time.sleep(CPU_WINDOW_S)
            cpu = self.rig.agent.cpu_seconds() - before
            measured(f"processor time with {HELD_CONNECTIONS} connections under a limit of {DESCRIPTOR_LIMIT}",
                     f"{cpu:.2f} s in {CPU_WINDOW_S} s")
            self.assertLess(cpu, CPU_WINDOW_S / 10)
            status, reply, seconds = Client(self.rig).timed_job("read")
            self.assertEqual((status, reply["result"]), (200, 0), reply)
        finally:
            for connection in held:
                connection.close()
        self.assertTrue(self.rig.agent.running())

    def test_a_restarted_agent_binds_its_port_at_once_after_serving(self):
        self.rig = agent_harness.Rig([PAGE])
        port = self.rig.agent.port
        for _ in range(10):
            # The agent closes first, so its side of each connection lingers.
            headers = dict(Client(self.rig).headers(), Connection="close")
            self.assertEqual(self.rig.request("POST", "/v1/version", headers, "{}")[0], 200)
        _, status = self.rig.agent.terminate()
        self.assertEqual(status, 0)
        agent = self.rig.start_agent(port=port)
        self.assertEqual(agent.port, port)
        self.assertEqual(Client(self.rig).job("version")[0], 200)

    def test_the_start_warns_only_without_a_card_login_code(self):
        self.rig = agent_harness.Rig([PAGE])
        self.assertNotIn("card-login code", self.rig.agent.log())
        self.rig.agent.terminate()
        without = dict(self.rig.environment)
        without.pop("NORVIK_CARD_LOGIN_CODE")
        self.rig.agent = agent_harness.Agent(self.rig.settings, without, None)
        self.assertIn("warning: no card-login code is configured", self.rig.agent.log())

    def test_queued_jobs_are_answered_in_time_and_a_stop_answers_everything(self):
        self.rig = agent_harness.Rig([PAGE])
        client = Client(self.rig)
        # Another program holds the encoder: the library waits 15 s for it.
        lock = os.open(self.rig.encoder_folder, os.O_RDONLY)
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with concurrent.futures.ThreadPoolExecutor(6) as pool:
                first = pool.submit(client.timed_job, "read")
                time.sleep(0.3)
                # The watch's look at the encoder queues up behind the read.
                events = agent_harness.Events(self.rig.agent.port, PAGE,
                                              "norvik-events, norvik-token." + self.rig.agent.token)
                self.assertEqual(events.message()["event"], "hello")
                queued = [pool.submit(client.timed_job, "read") for _ in range(5)]
                for future in queued:
                    status, reply, seconds = future.result(timeout=30)
                    self.assertEqual((status, reply["error"]), (503, "busy"))
                    self.assertLess(seconds, 8)
                measured("queued read behind a locked encoder", f"503 after {seconds:.2f} s")
                stop_time, exit_status = self.rig.agent.terminate()
                status, reply, seconds = first.result(timeout=30)
        finally:
            os.close(lock)
        measured("stop with a job in progress", f"{stop_time * 1000:.0f} ms")
        self.assertEqual(exit_status, 0)
        self.assertLess(stop_time, 2)
        self.assertEqual((status, reply["error"]), (503, "stopping"))
        self.assertEqual(events.close_frame()[0], 1001)
        events.close()

    def test_repeated_refusals_are_summarised_in_the_log(self):
        self.rig = agent_harness.Rig([PAGE])
        connection = http.client.HTTPConnection("127.0.0.1", self.rig.agent.port, timeout=10)
        headers = Client(self.rig).headers(token="f" * 64)
        refusals = 2000
        try:
            for _ in range(refusals):
                connection.request("POST", "/v1/read", body="{}", headers=headers)
                response = connection.getresponse()
                response.read()
                self.assertEqual(response.status, 401)
        finally:
            connection.close()
        self.rig.agent.terminate()
        log = self.rig.agent.log()
        lines = log.count("refused=token")
        measured(f"log for {refusals} refusals", f"{len(log)} bytes, {lines} lines with refused=token")
        self.assertLess(lines, 60)
        # One summary per ten seconds (more than one on a slow machine), the last at the stop.
        held = [int(count) for count in re.findall(r"held back (\d+) repeated refusals of the last \d+ s: 401 token",
                                                   log)]
        self.assertTrue(held, log[-2000:])
        self.assertEqual(sum(held) + lines, refusals)


class CommandLineTest(unittest.TestCase):
    def test_bad_arguments_exit_with_2(self):
        for arguments, status in [(["frob"], EXIT_BAD_ARGUMENTS), (["--port", "x"], EXIT_BAD_ARGUMENTS),
                                  (["serve", "--bogus"], EXIT_BAD_ARGUMENTS),
                                  (["allow", "not an origin", "--config-dir", "/nonexistent"], EXIT_BAD_ARGUMENTS),
                                  (["--version"], 0), (["--help"], 0)]:
            with self.subTest(arguments):
                result = subprocess.run([agent_harness.program("NORVIK_AGENT"), *arguments], capture_output=True,
                                        text=True, timeout=30)
                self.assertEqual(result.returncode, status, result.stderr)

    def test_an_origin_refused_is_quoted_as_typed(self):
        # UTF-8 as UTF-8, a control character escaped (never one "?" a byte).
        for origin, shown in [("https://b\u00e4renbad.example/", "\"https://b\u00e4renbad.example/\""),
                              ("https://desk\x1b[2J.example", "\"https://desk\\x1B[2J.example\"")]:
            with self.subTest(origin):
                result = subprocess.run([agent_harness.program("NORVIK_AGENT"), "allow", origin, "--config-dir",
                                         "/nonexistent"], capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, EXIT_BAD_ARGUMENTS)
                self.assertIn(shown + " is not a web origin", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
