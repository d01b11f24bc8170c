"""The exceptions of the jobs that were not done, one per outcome.

What a result means is the library's to say: each exception carries the
outcome that GetLastOutcome gave for the export (its word, a sentence and
a remedy; docs/json.md), with the export's result code and cause."""

from __future__ import annotations

from typing import Optional

from ._library import Cause, Outcome

STATUS_OFFSET = 2
# What to do about an argument the package refused before calling the library.
ARGUMENT_REMEDY = "give the argument in the form the message names and call the job again"


class NorvikError(Exception):
    """A job that was not done: the job's name, the library's result code
    (-1 when an argument was bad and nothing was sent), the outcome word,
    the sentence and the remedy the library gave, and its cause."""

    outcome = "failed"

    def __init__(self, job: str, result: int, message: str, cause: Optional[Cause] = None,
                 remedy: str = "") -> None:
        self.job = job
        self.result = result
        self.message = message
        self.cause = cause
        self.remedy = remedy
        super().__init__(str(self))

    def __str__(self) -> str:
        text = f"{self.job}: {self.message} [result {self.result}]"
        if self.cause is not None and self.cause.code != 0 and self.cause.text:
            text += f"; {self.cause.text}"
        if not self.remedy:
            return text
        return f"{text}. {self.remedy[0].upper()}{self.remedy[1:]}"


class BadArgumentError(NorvikError, ValueError):
    """An argument does not fit; nothing was sent to the encoder."""

    outcome = "bad-argument"

    def __init__(self, job: str, result: int, message: str, cause: Optional[Cause] = None,
                 remedy: str = ARGUMENT_REMEDY) -> None:
        super().__init__(job, result, message, cause, remedy)


class NoEncoderError(NorvikError):
    """No encoder found: plug it in (or start the simulator)."""

    outcome = "no-encoder"


class NoWristbandError(NorvikError):
    """Nothing lies on the encoder."""

    outcome = "no-wristband"


class LinkError(NorvikError):
    """The encoder's answer did not match or did not come, or the card login failed."""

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
                 remedy: str = "", wristband: str = "") -> None:
        self.wristband = wristband
        super().__init__(job, result, message, cause, remedy)


class CheckByteError(NorvikError):
    """A checkout text whose check byte differs: it was altered."""

    outcome = "check-byte"


class BadDataError(NorvikError):
    """Data read from the wristband failed its own check (a hand-number record)."""

    outcome = "bad-data"


_ALL_ERRORS: tuple[type[NorvikError], ...] = (
    NorvikError, BadArgumentError, NoEncoderError, NoWristbandError, LinkError, RefusedError, WrongKindError,
    ClockError, LockerSetError, PasswordUnreadError, CheckByteError, BadDataError)
ERRORS: dict[str, type[NorvikError]] = {cls.outcome: cls for cls in _ALL_ERRORS}


def failure(job: str, result: int, cause: Cause, outcome: Outcome, wristband: str = "") -> NorvikError:
    """The exception of an export's outcome that was not done: the class of
    its word (NorvikError for a word this package does not know)."""
    if outcome.word == PasswordUnreadError.outcome:
        return PasswordUnreadError(job, result, outcome.sentence, cause, outcome.remedy, wristband)
    error = ERRORS.get(outcome.word, NorvikError)(job, result, outcome.sentence, cause, outcome.remedy)
    error.outcome = outcome.word
    return error
