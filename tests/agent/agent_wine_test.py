"""The cross-built Windows agent under wine: it shows its version, makes its
token, starts serving on the loopback interface and answers the version
request of an allowed page; a wrong token is refused, and a read gives
result 1, since wine has no encoder.

    agent_wine_test.py BUILD_DIR    (BUILD_DIR/tools/agent/norvik-agent.exe,
                                     BUILD_DIR/reader/NorvikReader_Pub.dll)

WINE names the wine loader (default /usr/lib/wine/wine64). A fresh wine
prefix is made in a temporary folder and removed afterwards."""

import http.client
import json
import re
import os
import select
import shutil
import secrets
import subprocess
import sys
import tempfile
import time

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
PAGE = "http://127.0.0.1:8321"
PORT_TAKEN = 3  # the exit status of a taken port
START_WAIT_S = 180  # the first start of a fresh prefix takes 20 to 40 s, more on a loaded machine


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print("ok:", message)


def run(environment, *args, timeout=START_WAIT_S):
    result = subprocess.run([WINE, "norvik-agent.exe", *args], capture_output=True, text=True,
                            timeout=timeout, env=environment, cwd=environment["AGENT_FOLDER"])
    return result.returncode, result.stdout.replace("\r", "").strip()


def request(port, path, token, method="GET"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body="{}" if method == "POST" else None,
                           headers={"Origin": PAGE, "Authorization": "Bearer " + token})
        response = connection.getresponse()
        return response.status, json.loads(response.read().decode())
    finally:
        connection.close()


def wait_for_listening(process):
    deadline = time.monotonic() + START_WAIT_S
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], deadline - time.monotonic())
        if not ready:
            break
        line = process.stdout.readline()
        if not line:
            break
        if "listening on http://127.0.0.1:" in line:
            return int(line.strip().rsplit(":", 1)[1].strip("/"))
    raise AssertionError("the agent did not say where it listens")


def main(build):
    folder = tempfile.mkdtemp(prefix="norvik-agent-wine-")
    environment = dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
                       WINELOADER=WINE, AGENT_FOLDER=folder)
    # A card-login code, so that the read gets as far as looking for the
    # encoder (without one, a card job fails its login with 2).
    environment["NORVIK_CARD_LOGIN_CODE"] = secrets.token_hex(4).upper()
    environment.pop("DISPLAY", None)
    environment.pop("TZ", None)
    server = None
    try:
        shutil.copy(os.path.join(build, "tools", "agent", "norvik-agent.exe"), folder)
        shutil.copy(os.path.join(build, "reader", "NorvikReader_Pub.dll"), folder)
        os.makedirs(os.path.join(folder, "settings"))
        with open(os.path.join(folder, "settings", "origins"), "w") as origins:
            origins.write(PAGE + "\n")

        code, output = run(environment, "--version")
        check(code == 0 and re.fullmatch(r"norvik-agent \d+\.\d+\.\d+", output), f"--version says {output!r}")
        version = output.split()[1]
        code, token = run(environment, "token", "--config-dir", "settings")
        check(code == 0 and len(token) == 64, "the token is made and shown")

        server = subprocess.Popen([WINE, "norvik-agent.exe", "serve", "--config-dir", "settings", "--port", "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  env=environment, cwd=folder)
        port = wait_for_listening(server)
        status, reply = request(port, "/v1/version", token)
        check(status == 200 and reply["ok"] and reply["version"] == version, f"version request: {status} {reply}")
        status, reply = request(port, "/v1/version", "0" * 64)
        check(status == 401 and reply["error"] == "token", f"wrong token refused: {status}")
        status, reply = request(port, "/v1/read", token, "POST")
        check(status == 200 and reply["result"] == 1 and not reply["ok"], f"no encoder under wine: {reply}")
        # A second agent on the same port: refused by exclusive address use,
        # with the status of a taken port, while the first serves on.
        second = subprocess.run([WINE, "norvik-agent.exe", "serve", "--config-dir", "settings", "--port", str(port)],
                                capture_output=True, text=True, timeout=START_WAIT_S, env=environment, cwd=folder)
        check(second.returncode == PORT_TAKEN,
              f"a second agent on the port ends with status {PORT_TAKEN}: {second.returncode} {second.stderr.strip()}")
        status, reply = request(port, "/v1/health", "")
        check(status == 200 and reply["status"] == "running", "health answers without a token")
        check(server.poll() is None, "the agent still serves")
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait(timeout=10)
        # Ends this prefix's wine processes only.
        subprocess.run([WINESERVER, "-k"], env=environment, timeout=60, check=False)
        shutil.rmtree(folder, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1])
