"""The library's result codes in words, per family of exports, and the
exceptions that carry them.

The same reading as the desk layer of the norvik command line and the web
agent (docs/json.md): an outcome word and one sentence for each result code,
as the code reads for the job's exports (6, 7, 8 and 18 + s mean different
things per export)."""

from __future__ import annotations

import enum
from typing import Optional

from ._library import Cause


class Family(enum.Enum):
    """How a job's library result codes read."""

    PLAIN = "plain"                    # a wristband job: 0, 1 no encoder, 2 login or echo, s + 2
    ENCODER = "encoder"                # an encoder job (no card login): 2 wrong echo or missed reply
    RAW_STATUS = "raw-status"          # the encoder's status itself (the clock text)
    GUEST_ISSUE = "guest-issue"        # 7 clock, 8 not a guest wristband
    GUEST_CLEAR = "guest-clear"        # 8 not a guest wristband
    LOCKER_CLEAR = "locker-clear"      # 6 locker number still set, 8 not a guest wristband
    PASSWORD_CLEAR = "password-clear"  # 8 not a guest wristband, 18 + s password read failed
    FITNESS_ISSUE = "fitness-issue"    # 7 clock, 8 not a fitness wristband
    FITNESS_CLEAR = "fitness-clear"    # 8 not a fitness wristband
    DECODE = "decode"                  # 1 check byte differs; no encoder involved


NO_ENCODER = 1
LINK_FAILURE = 2
STATUS_OFFSET = 2
PASSWORD_OFFSET = 18
MISSED_STATUS = 255
LOCKER_SET_RESULT = 6
CLOCK_RESULT = 7
WRONG_KIND_RESULT = 8
NO_WRISTBAND_STATUS = 1

# The encoder's refusal statuses in words.
STATUS_WORDS = {
    1: "no wristband on the encoder",
    2: "the wristband refused the card login",
    3: "the wristband needs a card login first",
    4: "the wristband still carries a locker number",
    5: "the encoder judged the PC's clock wrong",
    6: "the wristband is not of the kind this job needs",
    7: "the number is not the one of the wristband on the encoder",
    0x10: "the encoder does not know this command",
    MISSED_STATUS: "no reply from the encoder within 2 seconds",
}


def status_sentence(status: int) -> str:
    words = STATUS_WORDS.get(status, "the encoder refused")
    return f"{words} (status {status})"


def _status_outcome(status: int) -> str:
    if status == NO_WRISTBAND_STATUS:
        return "no-wristband"
    return "link" if status == MISSED_STATUS else "refused"


_ISSUES = (Family.GUEST_ISSUE, Family.FITNESS_ISSUE)
_FITNESS = (Family.FITNESS_ISSUE, Family.FITNESS_CLEAR)
_WITHOUT_KINDS = (Family.PLAIN, Family.ENCODER, Family.RAW_STATUS, Family.DECODE)


def _family_reading(family: Family, result: int) -> Optional[tuple[str, str]]:
    """The codes that only some families give a meaning of their own."""
    if result == CLOCK_RESULT and family in _ISSUES:
        return "clock", "the encoder judged the PC's clock wrong; set the PC's clock (status 5)"
    if result == WRONG_KIND_RESULT and family not in _WITHOUT_KINDS:
        kind = "fitness" if family in _FITNESS else "guest"
        return "wrong-kind", f"not a {kind} wristband (status 6)"
    if result == LOCKER_SET_RESULT and family == Family.LOCKER_CLEAR:
        return ("locker-set", "the wristband still carries a locker number; ask the guest whether anything "
                "was left (status 4)")
    if result >= PASSWORD_OFFSET and family == Family.PASSWORD_CLEAR:
        return ("password-unread", "the wristband was cleared, but its password could not be read: "
                + status_sentence(result - PASSWORD_OFFSET))
    return None


def reading(family: Family, result: int) -> tuple[str, str]:
    """(outcome, sentence) of a library result code of a job of `family`."""
    if result == 0:
        return "done", "done"
    if result < 0:
        return "bad-argument", "a buffer was missing; nothing was sent"
    if family == Family.DECODE:
        return "check-byte", "the check byte of the checkout text differs: the text was altered"
    if result == NO_ENCODER:
        return "no-encoder", "no encoder found"
    if family == Family.RAW_STATUS:
        return _status_outcome(result), status_sentence(result)
    special = _family_reading(family, result)
    if special:
        return special
    if result == LINK_FAILURE and family == Family.ENCODER:
        return "link", "the encoder's answer did not match the command, or no reply came within 2 seconds"
    if result == LINK_FAILURE:
        return "link", "the card login failed, or the encoder's answer did not match the command"
    status = result - STATUS_OFFSET
    return _status_outcome(status), status_sentence(status)


CABLE_REMEDY = "check the encoder's USB cable; unplug it, plug it in again and repeat the job"
# What to do about each outcome, in the desk's words.
REMEDIES = {
    "bad-argument": "correct the argument and repeat the job",
    "no-encoder": "plug the encoder in (USB) and wait a few seconds; 'norvik doctor' shows what this computer sees",
    "no-wristband": "lay the wristband flat on the encoder and repeat the job",
    "link": CABLE_REMEDY,
    "refused": "repeat the job with the wristband flat on the encoder; if it is refused again, try another wristband",
    "wrong-kind": "lay a wristband of the kind this job needs on the encoder",
    "clock": "set the PC's clock to the right time and repeat the job",
    "locker-set": "ask the guest whether anything was left in the locker, clear the locker number, then repeat the job",
    "password-unread": "the wristband is cleared; read its password with password()",
    "failed": "repeat the job",
}
# Causes that say better than the outcome what to do (NORVIK_CAUSE_...).
CAUSE_REMEDIES = {
    9: "check that the card-login code is this installation's; 'norvik doctor' shows where it comes from",
    10: "set NORVIK_CARD_LOGIN_CODE to this installation's card-login code (8 hex digits)",
}


class NorvikError(Exception):
    """A job that was not done: the job's name, the library's result code
    (-1 when an argument was bad and nothing was sent), the outcome word and
    the sentence of docs/json.md, the library's cause of the outcome and the
    remedy."""

    outcome = "failed"

    def __init__(self, job: str, result: int, message: str, cause: Optional[Cause] = None) -> None:
        self.job = job
        self.result = result
        self.message = message
        self.cause = cause
        super().__init__(str(self))

    @property
    def remedy(self) -> str:
        """What to do about it, in words."""
        if self.cause is not None and self.cause.code in CAUSE_REMEDIES:
            return CAUSE_REMEDIES[self.cause.code]
        return REMEDIES.get(self.outcome, REMEDIES["failed"])

    def __str__(self) -> str:
        text = f"{self.job}: {self.message} [result {self.result}]"
        if self.cause is not None and self.cause.code != 0 and self.cause.text:
            text += f"; {self.cause.text}"
        return f"{text}. {self.remedy[0].upper()}{self.remedy[1:]}"


class BadArgumentError(NorvikError, ValueError):
    """An argument does not fit; nothing was sent to the encoder."""

    outcome = "bad-argument"


class NoEncoderError(NorvikError):
    """No encoder found: plug it in (or start the simulator)."""

    outcome = "no-encoder"


class NoWristbandError(NorvikError):
    """Nothing lies on the encoder."""

    outcome = "no-wristband"


class LinkError(NorvikError):
    """The encoder's answer did not match, no reply came, or the card login failed."""

    outcome = "link"


class RefusedError(NorvikError):
    """The encoder refused with a status of its own (``status``)."""

    outcome = "refused"

    @property
    def status(self) -> int:
        return self.result - STATUS_OFFSET if self.result > STATUS_OFFSET else self.result


class WrongKindError(NorvikError):
    """Not a guest wristband (or, for the fitness jobs, not a fitness one)."""

    outcome = "wrong-kind"


class ClockError(NorvikError):
    """The encoder judged the PC's clock wrong: set the PC's clock."""

    outcome = "clock"


class LockerSetError(NorvikError):
    """The wristband still carries a locker number; it was not cleared."""

    outcome = "locker-set"


class PasswordUnreadError(NorvikError):
    """The wristband was cleared (``wristband``), but its password could not be read."""

    outcome = "password-unread"

    def __init__(self, job: str, result: int, message: str, cause: Optional[Cause] = None,
                 wristband: str = "") -> None:
        self.wristband = wristband
        super().__init__(job, result, message, cause)


class CheckByteError(NorvikError):
    """A checkout text whose check byte differs: it was altered."""

    outcome = "check-byte"


_ALL_ERRORS: tuple[type[NorvikError], ...] = (
    NorvikError, BadArgumentError, NoEncoderError, NoWristbandError, LinkError, RefusedError, WrongKindError,
    ClockError, LockerSetError, PasswordUnreadError, CheckByteError)
ERRORS: dict[str, type[NorvikError]] = {cls.outcome: cls for cls in _ALL_ERRORS}
