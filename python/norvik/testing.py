"""A pytest plugin for testing code that uses the encoder: the fixture
``norvik_sim`` runs the encoder simulator (norvik-encoder-sim) in a temporary
directory for one test, points the library at it and takes scene commands;
``norvik_encoder`` is an Encoder on it.

    def test_front_desk(norvik_sim, norvik_encoder):
        norvik_sim.place("guest", "00A1C30D")
        assert norvik_encoder.read() == "00A1C30D"
        norvik_sim.silent()
        with pytest.raises(norvik.LinkError):
            norvik_encoder.read()

The simulator is the program that NORVIK_ENCODER_SIM names, or
norvik-encoder-sim on the PATH. The card-login code of the test is a random
one, handed to the simulator and the library through the environment only."""

from __future__ import annotations

import os
import secrets
import select
import shutil
import subprocess
from pathlib import Path
from typing import IO, Iterator, Optional

import pytest

from .encoder import Encoder

SIMULATOR_VARIABLE = "NORVIK_ENCODER_SIM"
SIMULATOR_NAME = "norvik-encoder-sim"
LINE_WAIT_S = 10.0
STOP_WAIT_S = 5.0


class SimulatorError(RuntimeError):
    """The simulator could not start, or refused a scene command."""


def simulator_program() -> str:
    """The simulator's path: NORVIK_ENCODER_SIM, else norvik-encoder-sim on the PATH."""
    named = os.environ.get(SIMULATOR_VARIABLE)
    found = named or shutil.which(SIMULATOR_NAME)
    if not found or not os.path.exists(found):
        raise SimulatorError(
            f"the encoder simulator was not found ({SIMULATOR_VARIABLE}={named!r}, {SIMULATOR_NAME} on the "
            f"PATH: none). Install the package norvik, or set {SIMULATOR_VARIABLE} to the program")
    return found


def _read_line(stream: IO[str], timeout_s: float) -> Optional[str]:
    ready, _, _ = select.select([stream], [], [], timeout_s)
    if not ready:
        return None
    line = stream.readline()
    return line.rstrip("\n") if line else None


class Simulator:
    """norvik-encoder-sim serving one virtual encoder in `directory`, driven
    by the scene commands of docs/simulator.md."""

    def __init__(self, directory: Path, login_code: str, program: Optional[str] = None) -> None:
        self.directory = directory
        encoder_dir = directory / "encoder"
        encoder_dir.mkdir(parents=True, exist_ok=True)
        self.encoder_dir = encoder_dir
        environment = dict(os.environ, NORVIK_CARD_LOGIN_CODE=login_code)
        self._errors = open(directory / "simulator.err", "w+")
        self._process = subprocess.Popen(
            [program or simulator_program(), "--dir", str(encoder_dir)], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self._errors, text=True, bufsize=1, env=environment)
        first = self._line()
        if first is None or "listening on" not in first:
            self.stop()
            raise SimulatorError(f"the simulator did not start: {first!r} {self.errors()}".strip())

    def _line(self) -> Optional[str]:
        assert self._process.stdout is not None
        return _read_line(self._process.stdout, LINE_WAIT_S)

    def errors(self) -> str:
        """What the simulator wrote on standard error."""
        self._errors.flush()
        self._errors.seek(0)
        return self._errors.read()

    def command(self, line: str) -> str:
        """Runs one scene command and returns the simulator's answer line;
        an answer that starts with "error" raises SimulatorError."""
        if self._process.poll() is not None or self._process.stdin is None:
            raise SimulatorError(f"the simulator has ended: {self.errors()}")
        self._process.stdin.write(line.replace("\n", " ") + "\n")
        self._process.stdin.flush()
        answer = self._line()
        if answer is None:
            raise SimulatorError(f"the simulator did not answer {line.split()[0]!r} within {LINE_WAIT_S:.0f} s")
        if answer.startswith("error"):
            raise SimulatorError(answer)
        return answer

    # The scene commands that tests use most.
    def place(self, kind: str, wristband: str) -> str:
        """Lays a wristband on the encoder: kind guest, fitness, service-card, ..."""
        return self.command(f"place {kind} {wristband}")

    def remove(self) -> str:
        return self.command("remove")

    def silent(self) -> str:
        """The encoder stops answering (every exchange then waits 2 s)."""
        return self.command("silent")

    def answer(self) -> str:
        return self.command("answer")

    def delay(self, milliseconds: int) -> str:
        return self.command(f"delay {int(milliseconds)}")

    def refuse(self, command_code: int, status: Optional[int]) -> str:
        """Answers one command code with a refusal status (None: no longer)."""
        return self.command(f"refuse {command_code:02X} {'off' if status is None else status}")

    def unplug(self) -> str:
        return self.command("unplug")

    def plug(self) -> str:
        return self.command("plug")

    def show(self) -> str:
        return self.command("show")

    def stop(self) -> None:
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=STOP_WAIT_S)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait(timeout=STOP_WAIT_S)
        for stream in (self._process.stdin, self._process.stdout):
            if stream is not None:
                stream.close()
        self._errors.close()


@pytest.fixture
def norvik_sim(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Simulator]:
    """The encoder simulator for one test, with nothing on it; the library of
    this process reaches it (NORVIK_VIRTUAL_HID_DIR) with the same random
    card-login code (NORVIK_CARD_LOGIN_CODE)."""
    login_code = secrets.token_hex(4).upper()
    try:
        simulator = Simulator(tmp_path, login_code)
    except SimulatorError as error:
        pytest.fail(str(error), pytrace=False)
    monkeypatch.setenv("NORVIK_VIRTUAL_HID_DIR", str(simulator.encoder_dir))
    monkeypatch.setenv("NORVIK_CARD_LOGIN_CODE", login_code)
    try:
        yield simulator
    finally:
        simulator.stop()


@pytest.fixture
def norvik_encoder(norvik_sim: Simulator) -> Encoder:
    """An Encoder on the test's simulator."""
    return Encoder()

