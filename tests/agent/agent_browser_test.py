"""norvik-agent in a real browser: headless Chromium, driven by Selenium,
opens the front-desk page (tests/agent/page/) served from another local
origin. The page hears the WebSocket event when the simulator places a
wristband, reads it, issues and clears it. The same page served from an
origin that is not allowed gets nothing, and nothing reaches the encoder.

Run with /usr/bin/python3 (Debian's python3-selenium); NORVIK_AGENT and
NORVIK_ENCODER_SIM name the programs."""

import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_harness  # noqa: E402
from agent_harness import GUEST  # noqa: E402

PAGE_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
CHROMIUM = os.environ.get("NORVIK_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("NORVIK_CHROMEDRIVER", "/usr/bin/chromedriver")
WAIT_S = 15


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class PageServer:
    """The test page on a loopback port of its own: an origin of its own."""

    def __init__(self):
        handler = functools.partial(QuietHandler, directory=PAGE_FOLDER)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def start_chromium(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(WAIT_S)
    driver.set_page_load_timeout(WAIT_S)
    return driver


def start_chromium_for(test_class):
    """Chromium with a profile of its own for a test class (its `profile`
    and `driver`); a start that fails tears the class down."""
    test_class.profile = tempfile.mkdtemp(prefix="norvik-chromium-")
    try:
        test_class.driver = start_chromium(test_class.profile)
    except Exception:
        test_class.tearDownClass()
        raise


class PageWaits:
    """For a test with a `driver`: waits until a script on the page gives a
    value that `accept` takes."""

    def wait_for(self, script, accept):
        deadline = time.monotonic() + WAIT_S
        value = None
        while time.monotonic() < deadline:
            value = self.driver.execute_script(script)
            if accept(value):
                return value
            time.sleep(0.1)
        self.fail(f"the page never showed it: {script} -> {value!r}")


class AgentBrowserTest(PageWaits, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.allowed = PageServer()
        cls.other = PageServer()
        cls.rig = agent_harness.Rig([cls.allowed.origin])
        start_chromium_for(cls)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        cls.rig.stop()
        cls.allowed.stop()
        cls.other.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def open_page(self, origin):
        self.driver.get(f"{origin}/index.html#port={self.rig.agent.port}&token={self.rig.agent.token}")

    def call(self, job, parameters=None):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "callAgent(arguments[0], arguments[1]).then(done);", job, parameters or {})

    def events(self, kind):
        return [e for e in self.driver.execute_script("return window.agentEvents;") if e.get("event") == kind]

    def test_1_allowed_page_hears_reads_issues_and_clears(self):
        self.rig.sim.command("remove")
        self.open_page(self.allowed.origin)
        self.wait_for("return window.socketState;", lambda state: state == "open")
        self.wait_for("return window.agentEvents.length;", lambda count: count >= 1)  # the greeting

        self.rig.sim.command(f"place guest {GUEST}")
        placed = self.wait_for("return window.agentEvents.filter(e => e.event === 'placed');", bool)
        self.assertEqual(placed[0]["wristband"], GUEST)
        self.assertEqual(self.driver.find_element("id", "wristband").text, GUEST)

        reply = self.call("read")
        self.assertEqual(reply["status"], 200)
        self.assertEqual((reply["body"]["result"], reply["body"]["wristband"]), (0, GUEST))

        self.driver.find_element("id", "issue").click()
        self.wait_for("return document.getElementById('log').textContent;", lambda log: "issue:" in log)
        self.assertIn(f"guest {GUEST} issued", self.rig.sim.command("show"))

        reply = self.call("clear", {"password": True})
        self.assertEqual((reply["body"]["result"], reply["body"]["ok"]), (0, True))
        self.assertIn(f"guest {GUEST} not issued", self.rig.sim.command("show"))

        self.rig.sim.command("remove")
        removed = self.wait_for("return window.agentEvents.filter(e => e.event === 'removed');", bool)
        self.assertEqual(removed[0]["wristband"], GUEST)

    def test_2_page_of_another_origin_gets_nothing(self):
        self.rig.sim.command(f"place guest {GUEST}")
        sounds_before = self.rig.sim.command("sounds")
        self.open_page(self.other.origin)
        state = self.wait_for("return window.socketState;", lambda s: s != "connecting")
        self.assertEqual(state, "closed")
        # The page can tell a refused origin from an agent that is not running.
        self.assertEqual(self.driver.execute_script("return window.closeCode;"), 4403)
        for job, parameters in (("read", {}), ("issue", {"wristband": GUEST}), ("clear", {})):
            reply = self.call(job, parameters)
            self.assertIn("error", reply, job)
            self.assertNotIn("body", reply, job)
        time.sleep(1)
        self.assertEqual(self.driver.execute_script("return window.agentEvents;"), [])
        self.assertIn(f"guest {GUEST} not issued", self.rig.sim.command("show"))
        self.assertEqual(self.rig.sim.command("sounds"), sounds_before)
        self.assertIn(f"origin={self.other.origin} job=issue status=403", self.rig.agent.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
