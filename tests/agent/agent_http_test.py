"""norvik-agent over plain HTTP against norvik-encoder-sim: the desk's jobs
for an allowed page, and a clear refusal that reaches no encoder for every
request that lacks something (token, origin, loopback host, well-formed
JSON, a known job, a small body), also under a flood; a vanished or silent
encoder gives its result while the agent keeps serving."""

import concurrent.futures
import http.client
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_harness  # noqa: E402
from agent_harness import GUEST, LOGIN_CODE  # noqa: E402

PAGE = "http://127.0.0.1:8321"
OTHER_PAGE = "http://127.0.0.1:8322"
FLOOD_REQUESTS = 400
FLOOD_THREADS = 16


class AgentHttpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = agent_harness.Rig([PAGE])
        cls.replies = []

    @classmethod
    def tearDownClass(cls):
        cls.rig.stop()

    def headers(self, token=None, origin=PAGE):
        headers = {"Content-Type": "application/json"}
        if origin is not None:
            headers["Origin"] = origin
        token = self.rig.agent.token if token is None else token
        if token:
            headers["Authorization"] = "Bearer " + token
        return headers

    def call(self, path, body="{}", method="POST", **options):
        host = options.pop("host", None)
        reply = self.rig.request(method, path, self.headers(**options), body, host=host)
        self.replies.append(reply)
        return reply

    def assertNothingReachedTheEncoder(self):
        self.assertIn(f"guest {GUEST} not issued", self.rig.sim.command("show"))
        self.assertEqual(self.rig.sim.command("sounds"), "sounds: none")

    def test_0_listens_on_both_loopback_addresses(self):
        for address in ("127.0.0.1", "::1"):
            with self.subTest(address):
                status, _, reply = self.rig.request("GET", "/v1/version", self.headers(), address=address)
                self.assertEqual((status, reply["ok"], reply["agent"]), (200, True, "norvik-agent"))

    def test_1_refusals_touch_no_encoder(self):
        big = '{"wristband": "' + "0" * 20000 + '"}'
        cases = [
            # what, path, body, options, HTTP status, "error"
            ("no token", "/v1/issue", f'{{"wristband": "{GUEST}"}}', {"token": ""}, 401, "token"),
            ("wrong token", "/v1/issue", f'{{"wristband": "{GUEST}"}}', {"token": "0" * 64}, 401, "token"),
            ("other origin", "/v1/issue", f'{{"wristband": "{GUEST}"}}', {"origin": OTHER_PAGE}, 403, "origin"),
            ("no origin", "/v1/issue", f'{{"wristband": "{GUEST}"}}', {"origin": None}, 403, "origin"),
            ("rebound host", "/v1/issue", f'{{"wristband": "{GUEST}"}}', {"host": "desk.example:80"}, 403, "host"),
            ("malformed JSON", "/v1/issue", f'{{"wristband": "{GUEST}"', {}, 400, "json"),
            ("JSON not an object", "/v1/issue", f'["{GUEST}"]', {}, 400, "json"),
            ("unknown job", "/v1/launch", "{}", {}, 404, "job"),
            ("maintenance job", "/v1/boot", "{}", {}, 404, "job"),
            ("outside /v1/", "/issue", "{}", {}, 404, "path"),
            ("oversized body", "/v1/issue", big, {}, 413, "size"),
        ]
        for what, path, body, options, status, error in cases:
            with self.subTest(what):
                got_status, headers, reply = self.call(path, body, **options)
                self.assertEqual(got_status, status)
                self.assertIsNotNone(reply)
                self.assertFalse(reply["ok"])
                self.assertEqual(reply["error"], error)
                self.assertTrue(reply["message"])
                allowed = options.get("origin", PAGE) == PAGE and "host" not in options
                self.assertEqual(headers.get("access-control-allow-origin"), PAGE if allowed else None)
        self.assertNothingReachedTheEncoder()
        self.assertTrue(self.rig.agent.running())

    def test_1b_repeated_or_misaddressed_host_and_origin_are_refused(self):
        # A second Host or Origin header is not passed over for the first:
        # the request is refused, whichever of them names the agent.
        port = self.rig.agent.port
        token = self.rig.agent.token
        here = f"127.0.0.1:{port}"
        body = f'{{"wristband": "{GUEST}"}}'
        cases = [
            # what, path, header lines, HTTP status, "error"
            ("the agent's host, then another", "/v1/issue", [f"Host: {here}", "Host: evil.example"], 403, "host"),
            ("another host, then the agent's", "/v1/issue", ["Host: evil.example", f"Host: {here}"], 403, "host"),
            ("the agent's host twice", "/v1/issue", [f"Host: {here}", f"Host: {here}"], 403, "host"),
            ("another port", "/v1/issue", [f"Host: 127.0.0.1:{port + 1}"], 403, "host"),
            ("no port", "/v1/issue", ["Host: localhost"], 403, "host"),
            ("two origins", "/v1/issue", [f"Host: {here}", f"Origin: {PAGE}", f"Origin: {OTHER_PAGE}"], 403, "origin"),
            ("health on another port", "/v1/health", [f"Host: [::1]:{port + 1}"], 403, "host"),
            ("health with two hosts", "/v1/health", [f"Host: {here}", "Host: evil.example"], 403, "host"),
        ]
        for what, path, lines, status, error in cases:
            with self.subTest(what):
                if not any(line.startswith("Origin:") for line in lines):
                    lines = lines + [f"Origin: {PAGE}"]
                method = "GET" if path == "/v1/health" else "POST"
                request = (f"{method} {path} HTTP/1.1\r\n" + "".join(line + "\r\n" for line in lines) +
                           f"Authorization: Bearer {token}\r\nContent-Type: application/json\r\n"
                           f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}")
                got_status, reply = agent_harness.raw_exchange(port, request.encode())
                self.assertEqual((got_status, reply and reply["error"]), (status, error), reply)
        self.assertNothingReachedTheEncoder()
        # The same request with one Host of the agent's is served.
        self.assertEqual(self.call("/v1/version")[0], 200)

    def test_2_bad_arguments_and_files_are_refused_before_the_encoder(self):
        for what, path, body in [
            ("number not hex", "/v1/issue", '{"wristband": "XYZ"}'),
            ("number missing", "/v1/issue", "{}"),
            ("QR symbol to a file", "/v1/qr/make", '{"png": "/tmp/agent.png"}'),
        ]:
            with self.subTest(what):
                status, _, reply = self.call(path, body)
                self.assertEqual(status, 400)
                self.assertEqual(reply["result"], -1)
                self.assertFalse(reply["ok"])
        self.assertFalse(os.path.exists("/tmp/agent.png"))
        status, _, _ = self.call("/v1/read", method="GET")
        self.assertEqual(status, 405)
        self.assertNothingReachedTheEncoder()

    def test_3_preflight_answers_allowed_origins_only(self):
        asked = {"Access-Control-Request-Method": "POST",
                 "Access-Control-Request-Headers": "authorization, content-type",
                 "Access-Control-Request-Private-Network": "true"}
        status, headers, _ = self.rig.request("OPTIONS", "/v1/read", dict(asked, Origin=PAGE))
        self.assertEqual(status, 204)
        self.assertEqual(headers["access-control-allow-origin"], PAGE)
        self.assertEqual(headers["access-control-allow-private-network"], "true")
        self.assertIn("Authorization", headers["access-control-allow-headers"])
        status, headers, _ = self.rig.request("OPTIONS", "/v1/read", dict(asked, Origin=OTHER_PAGE))
        self.assertEqual(status, 403)
        self.assertNotIn("access-control-allow-origin", headers)
        self.assertNotIn("access-control-allow-private-network", headers)

    def test_4_events_stream_refusals_close_with_a_code_a_page_can_read(self):
        token = self.rig.agent.token
        for what, origin, protocols, code, word in [
            ("no token", PAGE, "norvik-events", 4401, "token"),
            ("wrong token", PAGE, "norvik-events, norvik-token." + "0" * 64, 4401, "token"),
            ("other origin", OTHER_PAGE, "norvik-events, norvik-token." + token, 4403, "origin"),
        ]:
            with self.subTest(what):
                events = agent_harness.Events(self.rig.agent.port, origin, protocols)
                try:
                    self.assertEqual(events.status, 101)
                    self.assertEqual(events.headers.get("sec-websocket-protocol"), "norvik-events")
                    got, reason = events.close_frame()
                    self.assertEqual(got, code)
                    self.assertTrue(reason.startswith(word + ": "), reason)
                    self.assertNotIn(token, reason)
                finally:
                    events.close()
        events = agent_harness.Events(self.rig.agent.port, PAGE, "norvik-events, norvik-token." + token)
        try:
            self.assertEqual(events.status, 101)
            self.assertEqual(events.message()["event"], "hello")
        finally:
            events.close()

    def test_5_flood_of_refusals_and_jobs(self):
        def refused(_):
            try:
                return self.rig.request("POST", "/v1/issue", self.headers(token="f" * 64),
                                        f'{{"wristband": "{GUEST}"}}', timeout_s=20)[0]
            except OSError as error:  # a connection turned away at the limit
                return type(error).__name__

        def read(_):
            return self.rig.request("POST", "/v1/read", self.headers(), "{}", timeout_s=20)[0]

        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(FLOOD_THREADS) as pool:
            refusals = list(pool.map(refused, range(FLOOD_REQUESTS)))
            reads = list(pool.map(read, range(FLOOD_THREADS * 4)))
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(set(refusals) - {"ConnectionResetError", "RemoteDisconnected"}, {401}, refusals[:20])
        self.assertGreater(refusals.count(401), FLOOD_REQUESTS * 9 // 10)
        # Reads queue up on the one worker; those beyond the queue are told to come again.
        self.assertEqual(set(reads) - {503}, {200})
        self.assertGreater(reads.count(200), 0)
        self.assertNothingReachedTheEncoder()
        status, _, reply = self.call("/v1/version")
        self.assertEqual((status, reply["ok"]), (200, True))

    def test_6_read_issue_clear(self):
        status, headers, reply = self.call("/v1/read")
        self.assertEqual(status, 200)
        self.assertEqual(headers["access-control-allow-origin"], PAGE)
        self.assertEqual((reply["result"], reply["ok"], reply["wristband"]), (0, True, GUEST))
        status, _, reply = self.call("/v1/issue", f'{{"wristband": "{GUEST}"}}')
        self.assertEqual((status, reply["result"], reply["ok"]), (200, 0, True))
        self.assertIn(f"guest {GUEST} issued", self.rig.sim.command("show"))
        status, _, reply = self.call("/v1/clear", '{"password": true}')
        self.assertEqual((status, reply["result"], reply["ok"], reply["wristband"]), (200, 0, True, GUEST))
        self.assertEqual(len(reply["password"]), 4)
        self.assertIn(f"guest {GUEST} not issued", self.rig.sim.command("show"))
        self.assertEqual(self.rig.sim.command("sounds"), "sounds: 8 9")

    def test_7_vanished_encoder_gives_result_1(self):
        self.rig.sim.command("unplug")
        try:
            status, _, reply = self.call("/v1/read")
            self.assertEqual((status, reply["result"], reply["ok"]), (200, 1, False))
        finally:
            self.rig.sim.command("plug")
        status, _, reply = self.call("/v1/read")
        self.assertEqual((status, reply["result"]), (200, 0))

    def test_8_silent_encoder_holds_up_no_other_request(self):
        self.rig.sim.command("silent")
        try:
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                hung = pool.submit(self.call, "/v1/read")
                time.sleep(0.3)
                started = time.monotonic()
                status, _, reply = self.call("/v1/version")
                self.assertEqual((status, reply["ok"]), (200, True))
                self.assertLess(time.monotonic() - started, 1.0)
                status, _, reply = hung.result(timeout=15)
                self.assertEqual((status, reply["result"], reply["ok"]), (200, 2, False))
        finally:
            self.rig.sim.command("answer")

    def test_9_log_has_one_line_per_request_and_no_secret(self):
        before = self.rig.agent.log().count("\n")
        self.call("/v1/read")
        self.call("/v1/read", token="0" * 64)
        time.sleep(0.2)
        log = self.rig.agent.log()
        lines = log.splitlines()[before:]
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"Z origin=http://127\.0\.0\.1:8321 job=read status=200 result=0 ms=\d+$")
        self.assertRegex(lines[1], r"job=read status=401 refused=token ms=\d+$")
        for secret in (self.rig.agent.token, LOGIN_CODE, LOGIN_CODE.lower()):
            self.assertNotIn(secret, log)
            for _, _, reply in self.replies:
                self.assertNotIn(secret, str(reply))


if __name__ == "__main__":
    unittest.main(verbosity=2)
