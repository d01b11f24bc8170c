"""norvik-agent fed to Debian's Prometheus: the agent writes its metrics file
(--metrics-file) into the folder of node_exporter's textfile collector,
Prometheus scrapes node_exporter, and a job the agent ran is read back
through Prometheus' query API. Beside it, promtool checks the agent's
metrics text (from the file and from GET /v1/metrics), the example
configuration and the alert rules of data/monitoring/ (and when each alert
fires: monitoring/norvik-alerts.test.yml), and the encoder's
presence in the metrics follows the simulator while a page watches.

NORVIK_AGENT and NORVIK_ENCODER_SIM name the programs; prometheus,
prometheus-node-exporter and promtool come from Debian's packages
(scripts/packages/monitoring.txt). A missing one fails the test."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MONITORING = os.path.join(HERE, "..", "..", "data", "monitoring")
# When each alert fires, on series as node_exporter gives them.
ALERT_TESTS = os.path.join(HERE, "monitoring", "norvik-alerts.test.yml")
ORIGIN = "http://desk.test"
TOOLS = ("promtool", "prometheus", "prometheus-node-exporter")
WAIT_S = 60
READ_DONE = 'norvik_agent_jobs_total{desk_job="read",outcome="done"}'


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(what, check, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"not within {timeout_s} s: {what}")


def promtool(*arguments, text=None):
    return subprocess.run(["promtool", *arguments], input=text, capture_output=True, text=True, timeout=60)


def sample(text, name):
    """The value of the sample line `name` (with its labels), or None."""
    for line in text.splitlines():
        if line.startswith(name + " "):
            return float(line.split()[-1])
    return None


class MonitoringTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise RuntimeError(f"{', '.join(missing)} not installed: run 'bash scripts/setup.sh monitoring'")
        cls.folder = tempfile.mkdtemp(prefix="norvik-monitoring-")
        cls.textfiles = os.path.join(cls.folder, "node-exporter")
        os.makedirs(cls.textfiles)
        cls.metrics_file = os.path.join(cls.textfiles, "norvik-agent.prom")
        cls.processes = []
        cls.logs = []
        cls.rig = agent_harness.Rig([ORIGIN], arguments=["--metrics-file", cls.metrics_file])

    @classmethod
    def tearDownClass(cls):
        for process in cls.processes:
            agent_harness.stop(process)
        for log in cls.logs:
            log.close()
        cls.rig.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, arguments, log_name):
        log = open(os.path.join(self.folder, log_name), "w")
        self.logs.append(log)
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=log)
        self.processes.append(process)
        return process

    def log_of(self, log_name):
        with open(os.path.join(self.folder, log_name), errors="replace") as file:
            return file.read()[-2000:]

    def read_job(self):
        status, _, body = self.rig.request("POST", "/v1/read", headers={
            "Authorization": "Bearer " + self.rig.agent.token, "Origin": ORIGIN})
        self.assertEqual((status, body["ok"]), (200, True), body)

    def served_metrics(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.rig.agent.port, timeout=10)
        try:
            connection.request("GET", "/v1/metrics", headers={"Authorization": "Bearer " + self.rig.agent.token})
            response = connection.getresponse()
            self.assertEqual(response.status, 200)
            self.assertEqual(response.getheader("Content-Type"), "text/plain; version=0.0.4; charset=utf-8")
            return response.read().decode()
        finally:
            connection.close()

    def file_metrics(self):
        try:
            with open(self.metrics_file) as file:
                return file.read()
        except FileNotFoundError:
            return ""

    def test_configuration_and_rules_check_and_the_alerts_fire_when_they_should(self):
        for what, arguments in (("config", ("check", "config", os.path.join(MONITORING, "prometheus.yml"))),
                                ("rules", ("check", "rules", os.path.join(MONITORING, "norvik-alerts.yml"))),
                                ("alerts", ("test", "rules", ALERT_TESTS))):
            with self.subTest(what):
                checked = promtool(*arguments)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_metrics_text_checks_in_the_file_and_the_route(self):
        self.read_job()
        # The file is rewritten every 5 s.
        written = wait_until("the read in the metrics file", lambda: READ_DONE in self.file_metrics()
                             and self.file_metrics())
        for name, text in (("file", written), ("route", self.served_metrics())):
            with self.subTest(name):
                checked = promtool("check", "metrics", text=text)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn(READ_DONE, text)
                self.assertNotIn(agent_harness.GUEST, text)
                self.assertNotIn(agent_harness.LOGIN_CODE, text)
                self.assertNotIn(self.rig.agent.token, text)
        self.assertFalse(os.path.exists(self.metrics_file + ".new"))
        self.assertEqual(self.rig.request("GET", "/v1/metrics")[0], 401)

    def test_encoder_present_follows_the_simulator_while_a_page_watches(self):
        events = agent_harness.Events(self.rig.agent.port, ORIGIN,
                                      "norvik-events, norvik-token." + self.rig.agent.token)
        try:
            self.assertEqual(events.message()["event"], "hello")
            self.assertEqual(events.message()["event"], "placed")  # what lies there as the page joins

            def event(kind):
                """The next event of this kind; the watch's error and recovered pass by."""
                for _ in range(5):
                    got = events.message()["event"]
                    if got == kind:
                        return got
                return None

            def present():
                return sample(self.served_metrics(), "norvik_encoder_present")

            def becomes(value, after):
                self.rig.sim.command(after)
                wait_until(f"norvik_encoder_present {value} after {after!r}", lambda: present() == value, 15)

            wait_until("the encoder present", lambda: present() == 1, 15)
            # A wristband taken away leaves the encoder there.
            self.rig.sim.command("remove")
            self.assertEqual(event("removed"), "removed")
            self.assertEqual(present(), 1)
            becomes(0, "unplug")
            becomes(1, "plug")
            self.rig.sim.command(f"place guest {agent_harness.GUEST}")
            self.assertEqual(event("placed"), "placed")
            self.assertEqual(present(), 1)
            answered = sample(self.served_metrics(), "norvik_encoder_last_answer_timestamp_seconds")
            self.assertLess(abs(answered - time.time()), 5)
        finally:
            events.close()
            self.rig.sim.command("plug")
            self.rig.sim.command(f"place guest {agent_harness.GUEST}")

    def test_prometheus_reads_a_job_counter_through_node_exporter(self):
        exporter_port, prometheus_port = free_port(), free_port()
        self.start(["prometheus-node-exporter", "--collector.disable-defaults", "--collector.textfile",
                    f"--collector.textfile.directory={self.textfiles}",
                    f"--web.listen-address=127.0.0.1:{exporter_port}"], "node-exporter.log")
        configuration = os.path.join(self.folder, "prometheus.yml")
        with open(configuration, "w") as file:
            file.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: desk\n"
                       f"    static_configs:\n      - targets: ['127.0.0.1:{exporter_port}']\n")
        self.start(["prometheus", f"--config.file={configuration}",
                    f"--storage.tsdb.path={os.path.join(self.folder, 'prometheus-data')}",
                    f"--web.listen-address=127.0.0.1:{prometheus_port}"], "prometheus.log")
        self.read_job()
        self.read_job()
        query = urllib.parse.quote(READ_DONE)

        def counted():
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{prometheus_port}/api/v1/query?query={query}",
                                            timeout=5) as answer:
                    result = json.load(answer)["data"]["result"]
            except OSError:
                return None
            return result and float(result[0]["value"][1]) >= 2 and result[0]

        try:
            found = wait_until("the job counter in Prometheus", counted)
        except AssertionError as error:
            raise AssertionError(f"{error}\nnode_exporter: {self.log_of('node-exporter.log')}\n"
                                 f"prometheus: {self.log_of('prometheus.log')}") from None
        self.assertEqual((found["metric"]["desk_job"], found["metric"]["job"]), ("read", "desk"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
