"""A read job's round trip from a web page, against the library's own read,
both against norvik-encoder-sim: headless Chromium (driven by Selenium)
opens a page of an allowed origin that calls POST /v1/read with the token
in a header, one call after the other; the same number of ReadRFID calls
go straight to the library (ctypes). Prints both medians, their difference
and their ratio, and whether the difference is within the goal; and, to
tell the browser's part from the agent's, the round trip of a file the
agent serves without token or encoder.

    agent_browser_bench.py LIBRARY [JOBS]   (default 200; run with
                                             /usr/bin/python3, NORVIK_AGENT
                                             and NORVIK_ENCODER_SIM set)"""

import ctypes
import http.server
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "agent"))
import agent_harness  # noqa: E402
from agent_browser_test import start_chromium  # noqa: E402

DEFAULT_JOBS = 200
WARM_UP = 20  # the preflight, the first connection and the JIT are not counted
GOAL_MS = 1.5  # a page's read may take this much longer than the library's own

PAGE = """<!doctype html><meta charset="utf-8"><title>read benchmark</title>
<script>
// Round trips of POST /v1/read, one after the other, in milliseconds.
async function readRoundTrips(agent, token, count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const started = performance.now();
    const response = await fetch(agent + "/v1/read", {
      method: "POST", headers: { "Authorization": "Bearer " + token, "Content-Type": "application/json" }, body: "{}" });
    const reply = await response.json();
    times.push(performance.now() - started);
    if (!reply.ok) throw new Error(reply.message);
  }
  return times;
}
// The same for the agent's client file, which needs neither token nor
// encoder: what any request costs the browser and the network.
async function fileRoundTrips(agent, token, count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const started = performance.now();
    const response = await fetch(agent + "/v1/client.mjs", { cache: "no-store" });
    await response.text();
    times.push(performance.now() - started);
  }
  return times;
}
</script>"""


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def library_read_times(library_path, environment, count):
    """Milliseconds of each ReadRFID, the library in this process."""
    os.environ["NORVIK_VIRTUAL_HID_DIR"] = environment["NORVIK_VIRTUAL_HID_DIR"]
    os.environ["NORVIK_CARD_LOGIN_CODE"] = environment["NORVIK_CARD_LOGIN_CODE"]
    library = ctypes.CDLL(library_path)
    uid = (ctypes.c_uint8 * 4)()
    times = []
    for i in range(WARM_UP + count):
        started = time.perf_counter()
        result = library.ReadRFID(uid)
        elapsed = (time.perf_counter() - started) * 1000
        if result != 0:
            raise RuntimeError(f"ReadRFID gave {result}")
        if i >= WARM_UP:
            times.append(elapsed)
    return times


def page_read_times(rig, count):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    with open(os.path.join(rig.settings, "origins"), "a") as origins:
        origins.write(origin + "\n")
    profile = tempfile.mkdtemp(prefix="norvik-bench-chromium-")
    driver = start_chromium(profile)
    try:
        driver.set_script_timeout(120)
        driver.get(origin + "/")
        measured = {}
        for name in ("readRoundTrips", "fileRoundTrips"):
            times = driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                f"{name}(arguments[0], arguments[1], arguments[2]).then(done, (e) => done(String(e)));",
                f"http://127.0.0.1:{rig.agent.port}", rig.agent.token, WARM_UP + count)
            if isinstance(times, str):
                raise RuntimeError(times)
            measured[name] = times[WARM_UP:]
        return measured["readRoundTrips"], measured["fileRoundTrips"]
    finally:
        driver.quit()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    library_path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else DEFAULT_JOBS
    rig = agent_harness.Rig([])
    try:
        page, floor = page_read_times(rig, count)
        library = library_read_times(library_path, rig.environment, count)
    finally:
        rig.stop()
    page_median = statistics.median(page)
    library_median = statistics.median(library)
    difference = page_median - library_median
    print(f"{count} reads, medians: page (fetch to norvik-agent) {page_median:.3f} ms, "
          f"library (ReadRFID) {library_median:.3f} ms")
    print(f"the page takes {difference:.3f} ms more ({page_median / library_median:.1f} times the library's); "
          f"goal at most {GOAL_MS} ms more: {'met' if difference <= GOAL_MS else 'missed'}")
    floor_median = statistics.median(floor)
    print(f"the browser's own share (the same page fetching the agent's client file): {floor_median:.3f} ms; "
          f"the agent's and library's share of a read: {page_median - floor_median:.3f} ms")
    print(f"page quartiles {statistics.quantiles(page, n=4)[0]:.3f} / {statistics.quantiles(page, n=4)[2]:.3f} ms, "
          f"library quartiles {statistics.quantiles(library, n=4)[0]:.3f} / "
          f"{statistics.quantiles(library, n=4)[2]:.3f} ms")


if __name__ == "__main__":
    main()
