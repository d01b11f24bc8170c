"""The examples of docs/python.md, run as written against the simulator
(skipped outside the source tree)."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from norvik.testing import Simulator

PAGE = Path(__file__).resolve().parents[2] / "docs" / "python.md"
WAIT_S = 120


def python_blocks() -> list[str]:
    return re.findall(r"^```python\n(.*?)^```", PAGE.read_text(encoding="utf-8"), re.MULTILINE | re.DOTALL)


pytestmark = pytest.mark.skipif(not PAGE.exists(), reason="docs/python.md lies in the source tree only")


def run_python(arguments: list[str]) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, *arguments], capture_output=True, text=True, timeout=WAIT_S,
                          env=dict(os.environ))


def test_front_desk_and_raw_examples(norvik_sim: Simulator, tmp_path: Path) -> None:
    desk, raw, _ = python_blocks()
    norvik_sim.place("guest", "00A1C30D")
    (tmp_path / "desk.py").write_text(desk)
    ran = run_python([str(tmp_path / "desk.py")])
    assert ran.returncode == 0, ran.stderr
    assert re.fullmatch(r"issued 00A1C30D locker 0017\ncleared 00A1C30D password \d{4}\n", ran.stdout)

    norvik_sim.remove()
    ran = run_python([str(tmp_path / "desk.py")])
    assert (ran.returncode, ran.stderr) == (1, "lay a wristband on the encoder\n")

    (tmp_path / "raw.py").write_text(raw)
    ran = run_python([str(tmp_path / "raw.py")])
    assert ran.returncode == 0, ran.stderr
    assert re.match(r"agent code [0-9A-F]{4}\nCause\(code=", ran.stdout)


def test_pytest_example(tmp_path: Path) -> None:
    (tmp_path / "test_example.py").write_text(python_blocks()[2])
    ran = run_python(["-m", "pytest", "-q", "-p", "norvik.testing", "-p", "no:cacheprovider",
                      str(tmp_path / "test_example.py")])
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert "2 passed" in ran.stdout
