"""norvik-agent fed to Debian's Prometheus: the agent writes its metrics file
(--metrics-file) into the folder of node_exporter's textfile collector,
Prometheus scrapes node_exporter, and a job the agent ran is read back
through Prometheus' query API. Before that, promtool checks the agent's
metrics text (from the file and from GET /v1/metrics), the example
configuration and the alert rules of data/monitoring/.

NORVIK_AGENT and NORVIK_ENCODER_SIM name the programs; prometheus,
prometheus-node-exporter and promtool come from Debian's packages."""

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
ORIGIN = "http://desk.test"
WAIT_S = 60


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
        time.sleep(0.3)
    raise AssertionError(f"not within {timeout_s} s: {what}")


def promtool(*arguments, text=None):
    return subprocess.run(["promtool", *arguments], input=text, capture_output=True, text=True, timeout=60)


class MonitoringTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="norvik-monitoring-")
        cls.textfiles = os.path.join(cls.folder, "node-exporter")
        os.makedirs(cls.textfiles)
        cls.metrics_file = os.path.join(cls.textfiles, "norvik-agent.prom")
        cls.processes = []
        cls.rig = agent_harness.Rig([ORIGIN], extra_arguments=["--metrics-file", cls.metrics_file])

    @classmethod
    def tearDownClass(cls):
        for process in cls.processes:
            agent_harness.stop(process)
        cls.rig.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, arguments, log):
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.folder, log), "w"))
        self.processes.append(process)
        return process

    def read_job(self):
        status, _, body = self.rig.request("POST", "/v1/read", headers={
            "Authorization": "Bearer " + self.rig.agent.token, "Origin": ORIGIN})
        self.assertEqual((status, body["ok"]), (200, True), body)

    def test_configuration_and_rules_check(self):
        checked = promtool("check", "config", os.path.join(MONITORING, "prometheus.yml"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        checked = promtool("check", "rules", os.path.join(MONITORING, "norvik-alerts.yml"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_metrics_text_checks_and_needs_the_token(self):
        self.read_job()
        served = self.rig.request("GET", "/v1/metrics", headers={"Authorization": "Bearer " + self.rig.agent.token})
        self.assertEqual(served[0], 200)
        refused = self.rig.request("GET", "/v1/metrics")
        self.assertEqual(refused[0], 401)
        text = wait_until("the metrics file", lambda: os.path.exists(self.metrics_file)
                          and open(self.metrics_file).read())
        for name, body in (("file", text), ("route", self.metrics_text())):
            with self.subTest(name):
                checked = promtool("check", "metrics", text=body)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn('norvik_agent_jobs_total{desk_job="read",outcome="done"}', body)
                self.assertNotIn(agent_harness.GUEST, body)
                self.assertNotIn(self.rig.agent.token, body)

    def metrics_text(self):
        import http.client
        connection = http.client.HTTPConnection("127.0.0.1", self.rig.agent.port, timeout=10)
        try:
            connection.request("GET", "/v1/metrics", headers={"Authorization": "Bearer " + self.rig.agent.token})
            response = connection.getresponse()
            self.assertEqual(response.getheader("Content-Type"), "text/plain; version=0.0.4; charset=utf-8")
            return response.read().decode()
        finally:
            connection.close()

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
                    f"--storage.tsdb.path={os.path.join(self.folder, 'data')}",
                    f"--web.listen-address=127.0.0.1:{prometheus_port}"], "prometheus.log")
        self.read_job()
        self.read_job()
        query = urllib.parse.quote('norvik_agent_jobs_total{desk_job="read",outcome="done"}')

        def counted():
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{prometheus_port}/api/v1/query?query={query}",
                                            timeout=5) as answer:
                    result = json.load(answer)["data"]["result"]
            except OSError:
                return None
            return result and float(result[0]["value"][1]) >= 2 and result[0]

        found = wait_until("the job counter in Prometheus", counted)
        self.assertEqual((found["metric"]["desk_job"], found["metric"]["job"]), ("read", "desk"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
