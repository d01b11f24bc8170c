"""The NorvikReader wristband encoder from Python.

    >>> import norvik
    >>> encoder = norvik.Encoder()
    >>> wristband = encoder.read()          # "00A1C30D"
    >>> encoder.issue(wristband)

Every job returns plain values; a job that is not done raises a NorvikError
(NoEncoderError, NoWristbandError, ClockError, ...) that carries the
library's result code and the outcome the library read from it: its word,
a sentence, a remedy and the library's cause.
norvik.library() gives the raw exports."""

from ._library import (CAUSES, Cause, LibraryNotFound, Outcome, last_cause, last_outcome, library, library_path,
                       set_question_handler)
from .encoder import CHANNELS, HAND_TYPES, Cleared, Clock, Encoder, Hand, HandType, Info
from .errors import (BadArgumentError, BadDataError, CheckByteError, ClockError, LinkError, LockerSetError,
                     NoEncoderError, NorvikError, NoWristbandError, PasswordUnreadError, RefusedError,
                     WrongKindError)

# The project's version; the build checks it against the top-level CMakeLists.txt.
__version__ = "1.2.0"

__all__ = [
    "CAUSES", "CHANNELS", "HAND_TYPES", "BadArgumentError", "BadDataError", "Cause", "CheckByteError", "Cleared",
    "Clock", "ClockError", "Encoder", "Hand", "HandType", "Info", "LibraryNotFound", "LinkError", "LockerSetError",
    "NoEncoderError", "NoWristbandError", "NorvikError", "Outcome", "PasswordUnreadError", "RefusedError",
    "WrongKindError", "__version__", "last_cause", "last_outcome", "library", "library_path",
    "set_question_handler",
]
