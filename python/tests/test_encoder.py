"""The norvik package against the encoder simulator: the desk's jobs, their
failures as exceptions with the result code and the cause, the argument
checks, the question handler and the raw exports."""

from __future__ import annotations

import ctypes
import datetime
import gc
import json
import os
import subprocess
import threading
from pathlib import Path
from typing import Any, Callable

import pytest

import norvik
from norvik import _library
from norvik.testing import Simulator

GUEST = "00A1C30D"
SOURCE_TREE = Path(__file__).resolve().parents[2]


def test_guest_wristband_read_issued_and_cleared_with_its_password(norvik_sim: Simulator,
                                                                   norvik_encoder: norvik.Encoder) -> None:
    norvik_sim.place("guest", GUEST)
    assert norvik_encoder.read() == GUEST
    assert norvik_encoder.issue("a1c30d") == GUEST  # filled up and upper case, as the desk takes it
    assert f"guest {GUEST} issued" in norvik_sim.show()
    password = norvik_encoder.password()
    assert len(password) == 4 and password.isdigit()

    cleared = norvik_encoder.clear(password=True)
    assert cleared == norvik.Cleared(GUEST, password)
    assert f"guest {GUEST} not issued" in norvik_sim.show()
    assert "9 x1" in norvik_sim.command("sound-totals")  # one clear, sounded once

    assert norvik_encoder.issue(GUEST, password="7x2!") == GUEST
    assert norvik_encoder.password() == "7x2!"
    assert norvik_encoder.clear() == GUEST


def test_records_written_and_read_back(norvik_sim: Simulator, norvik_encoder: norvik.Encoder) -> None:
    norvik_sim.place("guest", GUEST)
    assert norvik_encoder.locker_get() is None
    assert norvik_encoder.locker_set(17) == "0017"
    assert norvik_encoder.locker_get() == "0017"
    norvik_encoder.locker_clear()
    assert norvik_encoder.locker_get() is None

    assert norvik_encoder.vip_get() is None
    assert norvik_encoder.vip_set("305") == "0305"
    assert norvik_encoder.vip_get() == "0305"

    sent = norvik_encoder.hand_set("2781", channel="female")
    assert sent == norvik.Hand("2781", 2, "female guests", True, "278102A4")
    assert norvik_encoder.hand_get() == sent
    norvik_sim.command("hand-id 27810200")  # a record whose check byte is wrong
    assert norvik_encoder.hand_get().check_ok is False

    written = norvik_encoder.hand_type_set("service-card", customer="0x1a2")
    assert written == norvik.HandType("01A2", "80", "service card", True, "01A28023")
    assert norvik_encoder.hand_type_get() == written

    before = datetime.datetime.now().replace(microsecond=0)
    assert norvik_encoder.validity_set(GUEST, 5) == GUEST
    until = norvik_encoder.validity_get()
    assert before + datetime.timedelta(hours=5) - datetime.timedelta(minutes=1) <= until
    assert until <= datetime.datetime.now() + datetime.timedelta(hours=5, minutes=1)


def test_fitness_wristband_and_encoder_identity(norvik_sim: Simulator, norvik_encoder: norvik.Encoder) -> None:
    norvik_sim.place("fitness", "11223344")
    norvik_sim.command("fitness-locker 00000107")
    assert norvik_encoder.fitness_issue("11223344") == "11223344"
    assert norvik_encoder.fitness_read() == "00000107"
    norvik_encoder.fitness_clear()

    norvik_sim.command("clock-offset 120")
    info = norvik_encoder.info()
    assert len(info.version) == 4 and len(info.customer) == 4 and len(info.agent) == 4
    assert info.clock is not None and 110 <= info.clock.difference_seconds <= 130
    assert 110 <= norvik_encoder.clock_get().difference_seconds <= 130


# (scene commands, the job, the exception, the result code, the cause code)
FAILURES: list[tuple[list[str], Callable[[norvik.Encoder], Any], type[norvik.NorvikError], int, int]] = [
    ([], lambda e: e.read(), norvik.NoWristbandError, 2, 9),
    (["place fitness 11223344"], lambda e: e.issue(GUEST), norvik.WrongKindError, 8, 8),
    (["place guest " + GUEST], lambda e: e.fitness_clear(), norvik.WrongKindError, 8, 8),
    (["place guest " + GUEST], lambda e: e.fitness_read(), norvik.WrongKindError, 8, 8),
    (["place guest " + GUEST, "locker 30303137"], lambda e: e.clear(check_locker=True), norvik.LockerSetError, 6, 8),
    (["place guest " + GUEST, "clock-offset 3600"], lambda e: e.issue(GUEST), norvik.ClockError, 7, 8),
    (["place guest " + GUEST, "refuse 64 9"], lambda e: e.read(), norvik.RefusedError, 11, 8),
    (["place guest " + GUEST, "refuse 71 4"], lambda e: e.clear(password=True), norvik.PasswordUnreadError, 22, 8),
    (["place guest " + GUEST, "unplug"], lambda e: e.locker_get(), norvik.NoEncoderError, 1, 1),
    (["place guest " + GUEST, "wrong-echo on"], lambda e: e.hand_get(), norvik.LinkError, 2, 7),
    # The identity read checks nothing: its 0 after a missed reply is no success.
    (["miss 56"], lambda e: e.info(), norvik.LinkError, 0, 5),
]


@pytest.mark.parametrize("scene, job, error, result, cause", FAILURES,
                         ids=[f[2].__name__ + "-" + str(f[3]) for f in FAILURES])
def test_failures_raise_the_outcome_with_result_and_cause(
        norvik_sim: Simulator, norvik_encoder: norvik.Encoder, scene: list[str],
        job: Callable[[norvik.Encoder], Any], error: type[norvik.NorvikError], result: int, cause: int) -> None:
    norvik.set_question_handler(lambda text: False)  # no line on standard error
    try:
        for line in scene:
            norvik_sim.command(line)
        with pytest.raises(error) as raised:
            job(norvik_encoder)
    finally:
        norvik.set_question_handler(None)
    assert type(raised.value) is error
    assert raised.value.result == result
    assert raised.value.outcome == error.outcome
    assert raised.value.cause is not None and raised.value.cause.code == cause
    assert raised.value.message in str(raised.value)
    assert raised.value.remedy and raised.value.remedy[1:] in str(raised.value)
    if error is norvik.PasswordUnreadError:
        assert isinstance(raised.value, norvik.PasswordUnreadError) and raised.value.wristband == GUEST
        assert f"guest {GUEST} not issued" in norvik_sim.show()  # cleared all the same
    if error is norvik.RefusedError:
        assert isinstance(raised.value, norvik.RefusedError) and raised.value.status == 9


def test_no_customer_code_is_written_that_was_not_read(norvik_sim: Simulator,
                                                        norvik_encoder: norvik.Encoder) -> None:
    norvik_sim.place("guest", GUEST)
    before = norvik_sim.show()
    norvik_sim.command("miss 56")
    with pytest.raises(norvik.LinkError) as raised:
        norvik_encoder.hand_type_set("service-card")
    assert raised.value.result == 0 and "no reply" in raised.value.message
    assert norvik_sim.show() == before  # the hand type was not written


def test_a_missing_login_code_names_the_setting_to_fix(norvik_sim: Simulator, norvik_encoder: norvik.Encoder,
                                                       monkeypatch: pytest.MonkeyPatch) -> None:
    norvik_sim.place("guest", GUEST)
    monkeypatch.delenv("NORVIK_CARD_LOGIN_CODE")
    with pytest.raises(norvik.NorvikError) as raised:
        norvik_encoder.read()
    assert raised.value.result == 2 and raised.value.cause is not None and raised.value.cause.code == 10
    assert "NORVIK_CARD_LOGIN_CODE" in raised.value.remedy


def test_a_silent_encoder_is_a_link_failure(norvik_sim: Simulator, norvik_encoder: norvik.Encoder) -> None:
    norvik_sim.place("guest", GUEST)
    norvik_sim.silent()
    with pytest.raises(norvik.LinkError) as raised:
        norvik_encoder.fitness_issue("11223344")
    assert raised.value.result == 257
    assert raised.value.message == "no reply from the encoder within 2 s"
    assert raised.value.cause is not None and raised.value.cause.code == 5


BAD_ARGUMENTS: list[tuple[Callable[[norvik.Encoder], Any], str]] = [
    (lambda e: e.issue("00A1C30DE"), "bad wristband '00A1C30DE': give 1 to 8 hexadecimal digits"),
    (lambda e: e.issue("0x1234"), "bad wristband"),
    (lambda e: e.issue(GUEST, password="abc"), "bad password 'abc': give exactly 4 printable characters"),
    (lambda e: e.locker_set("12345"), "bad locker '12345': give 1 to 4 decimal digits"),
    (lambda e: e.vip_set(-1), "bad vip_room -1"),
    (lambda e: e.hand_set(2781, channel="left"), "give one of any, male, female, male-vip, female-vip, or a number"),
    (lambda e: e.hand_type_set("0x1FF"), "bad type"),
    (lambda e: e.hand_type_set("service-card", customer="12345"), "bad customer"),
    (lambda e: e.validity_set(GUEST, 256), "bad validity 256: give a number from 0 to 255"),
    (lambda e: e.clear(check_locker=True, password=True), "cannot be combined"),
]


@pytest.mark.parametrize("job, words", BAD_ARGUMENTS, ids=[w for _, w in BAD_ARGUMENTS])
def test_bad_arguments_send_nothing(norvik_sim: Simulator, norvik_encoder: norvik.Encoder,
                                    job: Callable[[norvik.Encoder], Any], words: str) -> None:
    norvik_sim.place("guest", GUEST)
    shown = norvik_sim.show()
    with pytest.raises(norvik.BadArgumentError) as raised:
        job(norvik_encoder)
    assert raised.value.result == -1 and isinstance(raised.value, ValueError)
    assert words in raised.value.message and raised.value.message.endswith("nothing was sent")
    assert norvik_sim.show() == shown


def test_question_handler_survives_collection_and_hears_the_clock_question(
        norvik_sim: Simulator, norvik_encoder: norvik.Encoder) -> None:
    questions: list[str] = []

    def ask(text: str) -> bool:
        questions.append(text)
        raise RuntimeError("a handler's own failure stays in Python")

    norvik.set_question_handler(ask)
    try:
        del ask
        gc.collect()  # only the package keeps the callback alive now
        norvik_sim.place("guest", GUEST)
        norvik_sim.command("clock-offset 3600")
        with pytest.raises(norvik.ClockError):
            norvik_encoder.issue(GUEST)
        with pytest.raises(norvik.ClockError):
            norvik_encoder.validity_set(GUEST, 1)
    finally:
        norvik.set_question_handler(None)
    assert len(questions) == 2 and "电脑时钟" in questions[0]  # "the PC clock"


def test_threads_share_the_encoder_one_call_at_a_time(norvik_sim: Simulator,
                                                      norvik_encoder: norvik.Encoder) -> None:
    norvik_sim.place("guest", GUEST)
    results: list[str] = []
    lock = threading.Lock()

    def reader() -> None:
        for _ in range(3):
            number = norvik_encoder.read()
            with lock:
                results.append(number)

    threads = [threading.Thread(target=reader) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert results == [GUEST] * 9


def test_raw_exports_are_declared_and_callable(norvik_sim: Simulator) -> None:
    library = norvik.library()
    text = (ctypes.c_uint8 * 4)()
    assert library.TestFunc(text) == 0 and bytes(text) == b"1234"
    assert library.TestFunc(None) == -1
    norvik_sim.place("guest", GUEST)
    uid = ctypes.create_string_buffer(8)
    assert library.pbReadRFID(uid) == 0 and uid.raw == GUEST.encode()
    exports = SOURCE_TREE / "reader" / "exports.list"
    if exports.exists():
        listed = {line.split()[0] for line in exports.read_text().splitlines() if line[:1].isalpha()}
        assert set(_library.PROTOTYPES) == listed


def test_the_login_code_stays_out_of_arguments_and_output(norvik_sim: Simulator,
                                                          norvik_encoder: norvik.Encoder) -> None:
    code = os.environ["NORVIK_CARD_LOGIN_CODE"]
    assert len(code) == 8
    pid = norvik_sim._process.pid
    assert code.encode() not in Path(f"/proc/{pid}/cmdline").read_bytes()
    norvik_sim.place("guest", GUEST)
    assert norvik_encoder.read() == GUEST  # the simulator and the library share the code
    assert code not in norvik_sim.show() + norvik_sim.errors()


# The jobs of the desk layer as the norvik command line runs them: the
# package must read every result code of each job as the same outcome.
DESK_CASES = [
    ([], "read", [], lambda e: e.read()),
    (["place fitness 11223344"], "issue", [GUEST], lambda e: e.issue(GUEST)),
    (["place guest " + GUEST, "locker 30303137"], "clear", ["--check-locker"], lambda e: e.clear(check_locker=True)),
    (["place guest " + GUEST, "clock-offset 3600"], "validity set", [GUEST, "3"], lambda e: e.validity_set(GUEST, 3)),
    (["place guest " + GUEST, "refuse 71 4"], "clear", ["--password"], lambda e: e.clear(password=True)),
    (["place guest " + GUEST, "refuse 6E 9"], "vip get", [], lambda e: e.vip_get()),
    (["place guest " + GUEST], "fitness clear", [], lambda e: e.fitness_clear()),
    (["unplug"], "password", [], lambda e: e.password()),
]


@pytest.mark.skipif(not os.environ.get("NORVIK_CLI"), reason="NORVIK_CLI names no norvik command line")
@pytest.mark.parametrize("scene, job, arguments, call", DESK_CASES, ids=[c[1] for c in DESK_CASES])
def test_failures_read_as_the_desk_layer_reads_them(
        norvik_sim: Simulator, norvik_encoder: norvik.Encoder, scene: list[str], job: str,
        arguments: list[str], call: Callable[[norvik.Encoder], Any]) -> None:
    for line in scene:
        norvik_sim.command(line)
    norvik.set_question_handler(lambda text: False)
    try:
        with pytest.raises(norvik.NorvikError) as raised:
            call(norvik_encoder)
    finally:
        norvik.set_question_handler(None)
    norvik_sim.command("refuse 71 off" if "refuse 71 4" in scene else "show")
    if "refuse 71 4" in scene:  # the clear happened: lay the same scene again for the command line
        norvik_sim.command(f"place guest {GUEST}")
        norvik_sim.command("refuse 71 4")
    desk = subprocess.run([os.environ["NORVIK_CLI"], "--json", *job.split(), *arguments],
                          capture_output=True, text=True, timeout=60)
    reply = json.loads(desk.stdout.splitlines()[-1])
    assert (raised.value.result, raised.value.outcome) == (reply["result"], reply["outcome"])
