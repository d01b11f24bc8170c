"""The NorvikReader library loaded through ctypes, with a prototype for every
export, and the cause of the last export's outcome.

The library is the installed one (libNorvikReader.so.1, NorvikReader_Pub.dll
on Windows) or the file that NORVIK_READER_LIBRARY names."""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, Callable, NamedTuple, Optional

LIBRARY_VARIABLE = "NORVIK_READER_LIBRARY"
LIBRARY_NAMES = {"win32": "NorvikReader_Pub.dll", "darwin": "libNorvikReader.1.dylib"}
DEFAULT_LIBRARY_NAME = "libNorvikReader.so.1"

# The exports use __stdcall on 32-bit Windows (ignored on 64-bit) and the C
# convention elsewhere; the handlers have the exports' convention.
if sys.platform == "win32":
    _Loader: Any = ctypes.WinDLL
    _FUNCTYPE: Any = ctypes.WINFUNCTYPE
else:
    _Loader = ctypes.CDLL
    _FUNCTYPE = ctypes.CFUNCTYPE

_BYTES = ctypes.POINTER(ctypes.c_uint8)  # uint8_t *: bytes
_TEXT = ctypes.c_char_p                  # char *: text without a terminating zero
_INT = ctypes.c_int32

QuestionFunction: Any = _FUNCTYPE(ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p)
TraceFunction: Any = _FUNCTYPE(None, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint8))

# Every export with its arguments, in the order of the header:
# i int32_t, b uint8_t * (bytes), t char * (text); all return int32_t but
# CloseReader and the two handler setters.
PROTOTYPES: dict[str, str] = {
    "CloseReader": "", "OpenReader": "i", "GetReaderVersion": "b", "GetReaderVersion_Ext": "b",
    "TestFunc": "b", "BootReader": "", "READ_HWEEPROM": "ib", "WRITE_HWEEPROM": "ii",
    "GetOptSpeed": "b", "SetOptSpeed": "b", "EraseFlashPage": "i", "GetFlashData": "ib",
    "SetFlashData": "ib", "GetRTC": "b", "SetRTC": "i", "pbSetRTC": "i", "pbGetRTC": "t",
    "RDSound": "i", "pbSound": "i",
    "LoginCard": "b", "ReadEM4305BLK": "ib", "ReadTrace": "b", "ReadKey": "b", "WriteKEY": "b",
    "ReadRFID": "b", "FastReadRFID": "b", "GetProxyCode": "b", "Read4100RFID": "b", "Write4100RFID": "b",
    "SetCard": "b", "FastSetCard": "b", "SetCard2": "b", "ClearCard": "b", "ClearCard2": "b",
    "ClearCardExt": "b", "ClearCardGetPWD": "b",
    "GetHandId": "b", "SetHandId": "b", "GetHandType": "b", "SetHandType": "b", "SetLocker": "b",
    "GetLocker": "b", "ReadLocker": "b", "GetVipRoom": "b", "SetVipRoom": "b", "ClearLocker": "",
    "ClearLocker2": "",
    "GetFitCard": "b", "SetFitCard": "b", "ClearFitCard": "",
    "GetShoesBarPassword": "b", "SetCardWithShoesBarPwd": "bb", "SetCardTime": "bi", "GetValidTime": "b",
    "CloneServiceCard": "b",
    "BulidQrCode": "iiib", "BulidQrCode2": "ib", "pbBulidQrCodeStr": "t", "pbBulidQrCodeStr2": "t",
    "DecodeQrCode": "bb",
    "pbReadRFID": "t", "pbSetCard": "t", "pbClearCard": "t", "pbClearCardExt": "t", "pbGetLocker": "b",
    "pbGetHandId": "t", "pbSetHandId": "t", "pbGetHandType": "t", "pbRead4100RFID": "t",
    "SetQuestionHandler": "q", "SetTraceHandler": "r", "GetLastCause": "ti", "GetLastOutcome": "iti",
}
_ARGUMENT_TYPES = {"i": _INT, "b": _BYTES, "t": _TEXT, "q": QuestionFunction, "r": TraceFunction}
_NO_RESULT = {"CloseReader", "SetQuestionHandler", "SetTraceHandler"}

# GetLastCause and GetLastOutcome copy at most size - 1 characters and a
# terminating zero.
CAUSE_TEXT_SIZE = 512
# The parts of GetLastOutcome (NORVIK_OUTCOME_WORD, _SENTENCE, _REMEDY).
OUTCOME_WORD, OUTCOME_SENTENCE, OUTCOME_REMEDY = 0, 1, 2
OUTCOME_DONE = 0


class LibraryNotFound(OSError):
    """The library could not be loaded: where it was looked for and why not."""


def library_path() -> str:
    """The file or name the library is loaded from."""
    named = os.environ.get(LIBRARY_VARIABLE)
    return named if named else LIBRARY_NAMES.get(sys.platform, DEFAULT_LIBRARY_NAME)


_loaded: Optional[Any] = None
_loading = threading.Lock()


def library() -> Any:
    """The library (a ctypes library object) with every export's prototype
    set: the raw exports, for experts. Buffers are ctypes arrays, e.g.
    ``uid = (ctypes.c_uint8 * 4)(); library().ReadRFID(uid)``."""
    global _loaded
    with _loading:
        if _loaded is None:
            path = library_path()
            try:
                loaded = _Loader(path)
            except OSError as error:
                raise LibraryNotFound(
                    f"cannot load the NorvikReader library {path!r}: {error}. Install the library "
                    f"(libnorvikreader1, or NorvikReader_Pub.dll beside the program) or set "
                    f"{LIBRARY_VARIABLE} to its file") from error
            for name, arguments in PROTOTYPES.items():
                function = getattr(loaded, name)
                function.argtypes = [_ARGUMENT_TYPES[a] for a in arguments]
                function.restype = None if name in _NO_RESULT else _INT
            _loaded = loaded
        return _loaded


class Cause(NamedTuple):
    """Why the last export on this thread ended as it did: a NORVIK_CAUSE_
    code (see CAUSES) and one line in words."""

    code: int
    text: str


# The codes of GetLastCause, with the names of the header (NORVIK_CAUSE_...).
CAUSES = {
    0: "none", 1: "no-encoder", 2: "open-failed", 3: "encoder-busy", 4: "write-failed", 5: "no-reply",
    6: "disconnected", 7: "wrong-echo", 8: "refused", 9: "login-refused", 10: "no-login-code",
    11: "bad-argument", 12: "bad-data",
}


def last_cause() -> Cause:
    """The cause of the last export called on this thread; read it right
    after the export, before any other call into the library."""
    text = ctypes.create_string_buffer(CAUSE_TEXT_SIZE)
    code = int(library().GetLastCause(text, CAUSE_TEXT_SIZE))
    return Cause(code, text.value.decode("utf-8", "replace"))


class Outcome(NamedTuple):
    """What the last export on this thread means, as the library reads its
    result and cause (GetLastOutcome): the kind (NORVIK_OUTCOME_...; its
    data may be used only when it is done), its word, a sentence and a
    remedy."""

    kind: int
    word: str
    sentence: str
    remedy: str

    @property
    def done(self) -> bool:
        return self.kind == OUTCOME_DONE


def last_outcome() -> Outcome:
    """The outcome of the last export called on this thread; read it right
    after the export, before any other call into the library."""
    parts = []
    kind = 0
    for part in (OUTCOME_WORD, OUTCOME_SENTENCE, OUTCOME_REMEDY):
        text = ctypes.create_string_buffer(CAUSE_TEXT_SIZE)
        kind = int(library().GetLastOutcome(part, text, CAUSE_TEXT_SIZE))
        parts.append(text.value.decode("utf-8", "replace"))
    return Outcome(kind, *parts)


def call(name: str, *arguments: Any) -> tuple[int, Cause, Outcome]:
    """Calls the export `name` and reads its cause and outcome on the same
    thread."""
    result = int(getattr(library(), name)(*arguments))
    return result, last_cause(), last_outcome()


# The question handler in use, kept referenced for as long as the library
# holds it (a collected callback would crash the next issue).
_question: Optional[Any] = None
_question_lock = threading.Lock()

QuestionHandler = Callable[[str], bool]


def set_question_handler(handler: Optional[QuestionHandler]) -> None:
    """Presents the clock question of the issue exports: `handler` gets the
    question's text and answers it (True for Yes); the library does not use
    the answer. None restores the library's default (one line on standard
    error; a message box on Windows)."""
    global _question
    with _question_lock:
        if handler is None:
            library().SetQuestionHandler(QuestionFunction())  # a null pointer: the default
            _question = None
            return

        answer = handler

        def present(caption: Optional[bytes], text: Optional[bytes]) -> int:
            try:
                return YES if answer((text or b"").decode("utf-8", "replace")) else NO
            except Exception:  # an exception must not cross into the library
                return NO

        callback = QuestionFunction(present)
        library().SetQuestionHandler(callback)
        _question = callback


YES = 6
NO = 7
