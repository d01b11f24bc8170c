"""The agent's JavaScript client (tools/agent/client/norvik-agent.mjs) in a
real browser: headless Chromium, driven by Selenium, opens a page from
another local origin that reaches the agent through the client alone. It
hears the simulator's wristband, reads and issues it, gets a typed error for
a job that fails and for a wrong token (whose event stream then gives up),
and its event stream reconnects when the agent is restarted under it.

The client comes from the agent (GET /v1/client.mjs) when the agent serves
it, else from the page's own server. Run with /usr/bin/python3;
NORVIK_AGENT and NORVIK_ENCODER_SIM name the programs."""

import functools
import http.client
import http.server
import os
import re
import shutil
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_harness  # noqa: E402
from agent_browser_test import PageWaits, start_chromium_for  # noqa: E402
from agent_harness import GUEST  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "..", "..", "tools", "agent", "client", "norvik-agent.mjs")


DOCS_PAGE = os.path.join(HERE, "..", "..", "docs", "javascript.md")
DOCUMENTED_AGENT = "127.0.0.1:47811"


def documented_example(agent_port):
    """The page of docs/javascript.md, with the agent's port of this test."""
    with open(DOCS_PAGE, encoding="utf-8") as file:
        text = file.read()
    block = re.search(r"^```html\n(.*?)^```", text, re.MULTILINE | re.DOTALL).group(1)
    return block.replace(DOCUMENTED_AGENT, f"127.0.0.1:{agent_port}")


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """The test page, the example of docs/javascript.md as /desk.html, and
    the client as /client.mjs."""

    example = ""

    def do_GET(self):
        if self.path.split("?")[0] != "/desk.html":
            return super().do_GET()
        body = self.example.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return None

    def translate_path(self, path):
        if path.split("?")[0] in ("/client.mjs", "/norvik-agent.mjs"):
            return os.path.abspath(CLIENT)
        return os.path.join(HERE, "client_page", "index.html")

    def end_headers(self):
        if self.path.split("?")[0].endswith(".mjs"):
            self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

    def log_message(self, *args):
        pass


PageHandler.extensions_map = {**PageHandler.extensions_map, ".mjs": "text/javascript"}


class PageServer:
    def __init__(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def agent_serves_client(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        connection.request("GET", "/v1/client.mjs")
        response = connection.getresponse()
        body = response.read()
        return response.status == 200 and b"class NorvikAgent" in body
    finally:
        connection.close()


class AgentClientTest(PageWaits, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = PageServer()
        cls.rig = agent_harness.Rig([cls.page.origin])
        start_chromium_for(cls)
        port = cls.rig.agent.port
        cls.agent_address = f"http://127.0.0.1:{port}"
        served = agent_serves_client(port)
        cls.client = f"{cls.agent_address}/v1/client.mjs" if served else f"{cls.page.origin}/client.mjs"
        print(f"client from {'the agent' if served else 'the page server'}", file=sys.stderr)
        PageHandler.example = documented_example(port)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        cls.rig.stop()
        cls.page.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.rig.sim.command(f"place guest {GUEST}")
        self.driver.get(f"{self.page.origin}/index.html#client={self.client}&agent={self.agent_address}"
                        f"&token={self.rig.agent.token}")
        self.wait_for("return window.ready === true && window.stream.state;", lambda state: state == "open")

    def job(self, method, *args, token=None):
        script = ("const done = arguments[arguments.length - 1];"
                  "window.job(arguments[0], arguments[1], arguments[2] === null ? undefined : arguments[2]).then(done);")
        return self.driver.execute_async_script(script, method, list(args), token)

    def test_events_reads_issues_and_typed_job_errors(self):
        hello = self.wait_for("return window.events.filter(e => e.event === 'hello');", bool)
        self.assertEqual(hello[0]["agent"], "norvik-agent")
        self.assertEqual(self.driver.execute_script("return window.clientVersion;"), hello[0]["version"])
        self.rig.sim.command("remove")
        self.rig.sim.command(f"place guest {GUEST}")
        self.wait_for("return document.getElementById('wristband').textContent;", lambda text: text == GUEST)

        read = self.job("read")
        self.assertEqual((read["reply"]["ok"], read["reply"]["wristband"]), (True, GUEST))
        issued = self.job("issue", GUEST)
        self.assertEqual(issued["reply"]["wristband"], GUEST)
        self.assertIn(f"guest {GUEST} issued", self.rig.sim.command("show"))
        cleared = self.job("clear", {"password": True})
        self.assertEqual(len(cleared["reply"]["password"]), 4)

        self.rig.sim.command("remove")
        failure = self.job("read")["failure"]
        self.assertEqual((failure["name"], failure["outcome"], failure["result"]), ("JobError", "no-wristband", 2))
        self.assertEqual(failure["kinds"], ["AgentError", "JobError"])
        self.assertEqual(failure["status"], 200)

        bad = self.job("lockerSet", "12345")["failure"]
        self.assertEqual((bad["name"], bad["result"], bad["outcome"], bad["status"]),
                         ("BadArgumentError", -1, "bad-argument", 400))

    def test_wrong_token_is_a_typed_error_and_its_stream_gives_up(self):
        wrong = "0" * 64
        failure = self.job("read", token=wrong)["failure"]
        self.assertEqual((failure["name"], failure["status"], failure["error"]), ("TokenError", 401, "token"))
        self.assertEqual(failure["kinds"], ["AgentError", "RefusedError", "TokenError"])
        self.assertIn("norvik-agent token", failure["remedy"])
        self.driver.execute_script("window.wrong = { events: [], states: [], failures: [] };"
                                   "window.listen(arguments[0], window.wrong);", wrong)
        failures = self.wait_for("return window.wrong.failures;", bool)
        self.assertEqual(failures[0]["name"], "TokenError")
        # The close reason's word is the error's, its sentence the message.
        self.assertEqual((failures[0]["error"], failures[0]["message"]),
                         ("token", "events: The token is not this installation's token."))
        self.assertEqual(failure["message"], "read: The token is not this installation's token.")
        self.assertEqual(self.driver.execute_script("return window.wrong.states;")[-1], "closed")
        self.assertEqual(self.driver.execute_script("return window.wrong.events;"), [])
        self.assertIn(f"guest {GUEST} not issued", self.rig.sim.command("show"))

    def test_stream_reconnects_when_the_agent_restarts(self):
        self.wait_for("return window.events.length;", lambda count: count >= 1)
        self.rig.restart_agent()
        self.wait_for("return window.stream.reconnects;", lambda count: count >= 1)
        states = self.driver.execute_script("return window.states;")
        self.assertIn("waiting", states)
        self.assertEqual(states[-1], "open")
        self.rig.sim.command("remove")
        removed = self.wait_for("return window.events.filter(e => e.event === 'removed');", bool)
        self.assertEqual(removed[-1]["wristband"], GUEST)
        self.assertEqual(self.job("read")["failure"]["outcome"], "no-wristband")  # jobs go to the new agent

    def open_page(self, origin, client, agent_address):
        """The client page from `origin` (a page server's, or file://), without
        waiting for its event stream. Its address has a query of its own, so
        that no later page of the same origin is taken for a move within it."""
        page = f"{origin}/index.html?alone" if origin != "file://" else "file://" + os.path.join(
            HERE, "client_page", "index.html")
        self.driver.get(f"{page}#client={client}&agent={agent_address}&token={self.rig.agent.token}")
        self.wait_for("return window.ready === true;", bool)

    def test_every_failure_before_a_job_is_a_typed_error_with_its_remedy(self):
        # A page of an origin the agent does not allow, and one opened from a
        # file: the browser withholds the agent's answer from both.
        other_origin = self.page.origin.replace("127.0.0.1", "localhost")
        for origin, remedy in ((other_origin, "norvik-agent allow ORIGIN (it applies at once)"),
                               ("file://", "serve the page from a web server")):
            with self.subTest(origin=origin):
                self.open_page(origin, self.client, self.agent_address)
                failure = self.job("read")["failure"]
                self.assertEqual((failure["name"], failure["error"]), ("OriginError", "origin"), failure)
                self.assertIn(remedy, failure["remedy"])
                stream = self.wait_for("return window.failures;", bool)
                self.assertEqual(stream[0]["name"], "OriginError")
                self.assertEqual(self.driver.execute_script("return window.stream.state;"), "closed")
        # No agent on the port: the client kept beside the page says so.
        nobody = socket.socket()
        nobody.bind(("127.0.0.1", 0))
        closed = f"http://127.0.0.1:{nobody.getsockname()[1]}"
        nobody.close()
        self.open_page(self.page.origin, f"{self.page.origin}/client.mjs", closed)
        failure = self.job("read")["failure"]
        self.assertEqual(failure["name"], "UnreachableError", failure)
        self.assertIn("start norvik-agent", failure["remedy"])
        stream = self.wait_for("return window.failures;", bool)
        self.assertEqual(stream[0]["name"], "UnreachableError")
        self.assertEqual(self.driver.execute_script("return window.stream.state;"), "waiting")

    def test_documented_example(self):
        self.driver.get(f"{self.page.origin}/desk.html#token={self.rig.agent.token}")
        self.rig.sim.command("remove")
        time.sleep(0.5)  # one look of the agent's watch (400 ms) without the wristband
        self.rig.sim.command(f"place guest {GUEST}")
        self.wait_for("return document.getElementById('wristband').textContent;", lambda text: text == GUEST)
        self.driver.find_element("id", "issue").click()
        said = self.wait_for("return document.getElementById('said').textContent;", bool)
        self.assertEqual(said, f"issued {GUEST}")
        self.assertIn(f"guest {GUEST} issued", self.rig.sim.command("show"))
        self.rig.sim.command("remove")
        self.driver.execute_script("document.getElementById('said').textContent = '';")
        self.driver.find_element("id", "issue").click()
        said = self.wait_for("return document.getElementById('said').textContent;", bool)
        self.assertIn("no wristband on the encoder", said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
