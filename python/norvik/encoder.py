"""The front desk's jobs on the encoder, as methods that return plain values.

Each method is one job of the desk layer (the norvik command line, the web
agent; docs/json.md): the same name in Python's spelling ("hand-type get" is
hand_type_get), the same arguments checked the same way before anything is
sent. Whether a job was done is the library's to say (GetLastOutcome): a
job whose export's outcome is not done raises the NorvikError of that
outcome, with the result code, the library's sentence, remedy and cause,
and uses none of the export's data."""

from __future__ import annotations

import ctypes
import datetime
import string
from typing import Any, Literal, NamedTuple, Optional, Union, overload

from . import _library
from .errors import BadArgumentError, NorvikError, failure

# Access channels and hand types with the names of the desk's arguments and
# the words it shows.
CHANNELS = {0: ("any", "no restriction"), 1: ("male", "male guests"), 2: ("female", "female guests"),
            3: ("male-vip", "male VIP guests"), 4: ("female-vip", "female VIP guests")}
HAND_TYPES = {0x45: ("issue-card", "guest issue card"), 0x42: ("clear-card", "guest clear card"),
              0x52: ("replacement-card", "guest replacement card"), 0x80: ("service-card", "service card"),
              0x90: ("manager-card", "manager emergency card"),
              0xA0: ("setting-card", "cabinet-lock setting card")}
UNRECOGNISED = "unrecognised"

BLANK = 0x20
DIGIT_ZERO = 0x30
FIRST_YEAR_OF_1900S = 70
MAX_BYTE = 255


class Hand(NamedTuple):
    """A hand-number record: the number's four BCD digits, the access channel."""

    hand_number: str
    channel: int
    channel_name: str
    check_ok: bool
    record: str


class HandType(NamedTuple):
    """A hand-type record: the installation's customer code and the type."""

    customer: str
    type: str
    type_name: str
    check_ok: bool
    record: str


class Clock(NamedTuple):
    """The encoder's clock against the PC's, both local time."""

    clock: datetime.datetime
    pc_clock: datetime.datetime
    difference_seconds: int


class Info(NamedTuple):
    """The encoder's identity and clock (None when its clock text is no date)."""

    version: str
    customer: str
    agent: str
    clock: Optional[Clock]


class Cleared(NamedTuple):
    """A guest wristband cleared, with the shoe-cabinet password it carried."""

    wristband: str
    password: str


def _hex(data: bytes) -> str:
    return data.hex().upper()


def _bytes(size: int, data: bytes = b"") -> Any:
    return (ctypes.c_uint8 * size)(*data)


def _label(names: dict[int, tuple[str, str]], value: int) -> str:
    return names[value][1] if value in names else UNRECOGNISED


def _check_byte(record: bytes) -> int:
    return record[0] ^ record[1] ^ record[2]


def _date_time(year2: int, month: int, day: int, hour: int, minute: int, second: int) -> datetime.datetime:
    century = 1900 if year2 % 100 >= FIRST_YEAR_OF_1900S else 2000
    return datetime.datetime(century + year2 % 100, month, day, hour, minute, second)


def _from_bcd(value: int) -> int:
    return (value >> 4) * 10 + (value & 0x0F)


class _Arguments:
    """The desk's argument checks: a canonical value or a BadArgumentError
    naming the argument, before anything reaches the encoder."""

    def __init__(self, job: str) -> None:
        self.job = job

    def bad(self, name: str, given: object, want: str) -> BadArgumentError:
        shown = repr(given)[:40]
        return BadArgumentError(self.job, -1, f"bad {name} {shown}: {want}; nothing was sent")

    def hex_digits(self, name: str, given: object, width: int, want: str, prefix: bool = False) -> bytes:
        """1 to `width` hex digits (after a "0x" where `prefix` allows one),
        filled up on the left with zeros."""
        text = given
        if prefix and isinstance(text, str) and len(text) > 2 and text[:2] in ("0x", "0X"):
            text = text[2:]
        if not isinstance(text, str) or not 1 <= len(text) <= width or not all(c in string.hexdigits for c in text):
            raise self.bad(name, given, want)
        return bytes.fromhex(text.rjust(width, "0"))

    def wristband(self, given: object) -> bytes:
        return self.hex_digits("wristband", given, 8, "give 1 to 8 hexadecimal digits")

    def digits4(self, name: str, given: object) -> str:
        text = str(given) if isinstance(given, int) and not isinstance(given, bool) and given >= 0 else given
        if not isinstance(text, str) or not 1 <= len(text) <= 4 or not text.isascii() or not text.isdigit():
            raise self.bad(name, given, "give 1 to 4 decimal digits")
        return text.rjust(4, "0")

    def number(self, name: str, given: object, want: str = "give a number from 0 to 255") -> int:
        value: Optional[int] = None
        if isinstance(given, int) and not isinstance(given, bool):
            value = given
        elif isinstance(given, str) and given[:2].lower() == "0x" and 1 <= len(given) - 2 <= 3 \
                and all(c in string.hexdigits for c in given[2:]):
            value = int(given[2:], 16)
        elif isinstance(given, str) and 1 <= len(given) <= 3 and given.isascii() and given.isdigit():
            value = int(given)
        if value is None or not 0 <= value <= MAX_BYTE:
            raise self.bad(name, given, want)
        return value

    def named(self, name: str, given: object, names: dict[int, tuple[str, str]], hex_byte: bool) -> int:
        for value, (word, _) in names.items():
            if given == word:
                return value
        words = ", ".join(word for word, _ in names.values())
        if hex_byte and isinstance(given, str):
            return self.hex_digits(name, given, 2, f"give one of {words}, or a hex byte", prefix=True)[0]
        return self.number(name, given, f"give one of {words}, or a number from 0 to 255")

    def password(self, given: object) -> bytes:
        if not isinstance(given, str) or len(given) != 4 or not given.isascii() or not given.isprintable():
            raise self.bad("password", given, "give exactly 4 printable characters")
        return given.encode("ascii")


class Encoder:
    """The encoder on this computer (or the simulator that
    NORVIK_VIRTUAL_HID_DIR names). Holds nothing: every job finds the encoder
    afresh, and calls from several threads run one after the other in the
    library. Each exchange may block the calling thread for up to 2 s."""

    @property
    def raw(self) -> Any:
        """The library with every export's prototype (see norvik.library())."""
        return _library.library()

    # ---- running a job ----

    def _run(self, job: str, export: str, *arguments: Any) -> None:
        """Calls the export; raises the exception of its outcome unless the
        library says it was done (its data may then be used)."""
        result, cause, outcome = _library.call(export, *arguments)
        if not outcome.done:
            raise failure(job, result, cause, outcome)

    def _record(self, job: str, export: str, size: int = 4) -> bytes:
        buffer = _bytes(size)
        self._run(job, export, buffer)
        return bytes(buffer)

    # ---- wristbands ----

    def read(self) -> str:
        """The number of the wristband on the encoder: eight hex digits ("00A1C30D")."""
        return _hex(self._record("read", "ReadRFID"))

    def issue(self, wristband: str, password: Optional[str] = None) -> str:
        """Issues the guest wristband (its number as read()) and returns the
        number the encoder answered. With `password` (4 characters) the
        wristband gets that shoe-cabinet password."""
        check = _Arguments("issue")
        uid = check.wristband(wristband)
        if password is None:
            buffer = _bytes(4, uid)
            self._run("issue", "SetCard", buffer)
            return _hex(bytes(buffer))
        pwd = check.password(password)
        # The number goes in the encoder's (wire) order, the password as given.
        self._run("issue", "SetCardWithShoesBarPwd", _bytes(4, uid[::-1]), _bytes(4, pwd))
        return _hex(uid)

    @overload
    def clear(self, *, check_locker: bool = ..., password: Literal[False] = ...) -> str: ...

    @overload
    def clear(self, *, check_locker: Literal[False] = ..., password: Literal[True]) -> Cleared: ...

    @overload
    def clear(self, *, check_locker: bool = ..., password: bool = ...) -> Union[str, Cleared]: ...

    def clear(self, *, check_locker: bool = False, password: bool = False) -> Union[str, Cleared]:
        """Clears the guest wristband on the encoder and returns its number.
        check_locker: refuse (LockerSetError) while it carries a locker
        number. password: also read its shoe-cabinet password (a Cleared)."""
        if check_locker and password:
            raise BadArgumentError("clear", -1, "check_locker and password cannot be combined; nothing was sent")
        buffer = _bytes(8)
        if password:
            export = "ClearCardGetPWD"
        elif check_locker:
            export = "ClearCardExt"
        else:
            export = "ClearCard"
        result, cause, outcome = _library.call(export, buffer)
        data = bytes(buffer)
        if not outcome.done:  # cleared without its password: the number is still the one cleared
            raise failure("clear", result, cause, outcome, _hex(data[:4]))
        if password:
            return Cleared(_hex(data[:4]), data[4:].decode("latin-1"))
        return _hex(data[:4])

    def password(self) -> str:
        """The shoe-cabinet password of the wristband, 4 characters."""
        return self._record("password", "GetShoesBarPassword").decode("latin-1")

    # ---- locker and VIP room ----

    def locker_get(self) -> Optional[str]:
        """The locker number as four digits ("0017"), None when it carries none."""
        number = self._record("locker get", "GetLocker")
        return None if number in (bytes([BLANK] * 4), bytes(4)) else number.decode("latin-1")

    def locker_set(self, locker: Union[int, str]) -> str:
        """Writes the locker number (1 to 4 digits); returns its four digits."""
        digits = _Arguments("locker set").digits4("locker", locker)
        self._run("locker set", "SetLocker", _bytes(4, digits.encode()))
        return digits

    def locker_clear(self) -> None:
        """Removes the locker number (four blanks)."""
        self._run("locker clear", "ClearLocker2")

    def vip_get(self) -> Optional[str]:
        """The VIP room number as four digits, None when it carries none."""
        number = self._record("vip get", "GetVipRoom")
        return None if number == bytes(4) else number.decode("latin-1")

    def vip_set(self, vip_room: Union[int, str]) -> str:
        """Writes the VIP room number (1 to 4 digits); returns its four digits."""
        digits = _Arguments("vip set").digits4("vip_room", vip_room)
        self._run("vip set", "SetVipRoom", _bytes(4, digits.encode()))
        return digits

    # ---- hand number and hand type ----

    @staticmethod
    def _hand(record: bytes) -> Hand:
        return Hand(_hex(record[:2]), record[2], _label(CHANNELS, record[2]), _check_byte(record) == record[3],
                    _hex(record))

    @staticmethod
    def _hand_type(record: bytes) -> HandType:
        return HandType(_hex(record[:2]), _hex(record[2:3]), _label(HAND_TYPES, record[2]),
                        _check_byte(record) == record[3], _hex(record))

    def hand_get(self) -> Hand:
        """The hand-number record: hand number, access channel, check byte."""
        return self._hand(self._record("hand get", "GetHandId"))

    def hand_set(self, hand_number: Union[int, str], channel: Union[int, str] = 0) -> Hand:
        """Writes the hand number (1 to 4 digits) with its access channel (a
        name of CHANNELS, or 0..255) and check byte; returns the record sent."""
        check = _Arguments("hand set")
        digits = bytes.fromhex(check.digits4("hand_number", hand_number))  # 2781 is 0x27, 0x81 (BCD)
        record = digits + bytes([check.named("channel", channel, CHANNELS, hex_byte=False)])
        record += bytes([_check_byte(record)])
        self._run("hand set", "SetHandId", _bytes(4, record))
        return self._hand(record)

    def hand_type_get(self) -> HandType:
        """The hand-type record: customer code, hand type, check byte."""
        return self._hand_type(self._record("hand-type get", "GetHandType"))

    def hand_type_set(self, type: Union[int, str], customer: Union[int, str, None] = None) -> HandType:
        """Writes the hand type (a name of HAND_TYPES, or a hex byte) with the
        customer code (1 to 4 hex digits; the encoder's own when None) and
        check byte; returns the record sent."""
        check = _Arguments("hand-type set")
        kind = check.named("type", type, HAND_TYPES, hex_byte=True)
        if customer is None:
            identity = _bytes(9)
            self._run("hand-type set", "GetReaderVersion", identity)
            code = bytes(identity)[7:9]
        elif isinstance(customer, int) and not isinstance(customer, bool) and 0 <= customer <= 0xFFFF:
            code = customer.to_bytes(2, "big")
        else:
            code = check.hex_digits("customer", customer, 4, "give 1 to 4 hexadecimal digits", prefix=True)
        record = code + bytes([kind])
        record += bytes([_check_byte(record)])
        self._run("hand-type set", "SetHandType", _bytes(4, record))
        return self._hand_type(record)

    # ---- fitness wristbands ----

    def fitness_read(self) -> str:
        """The inner code of the locker the fitness wristband took (8 hex digits)."""
        return _hex(self._record("fitness read", "GetFitCard"))

    def fitness_issue(self, wristband: str) -> str:
        """Issues a fitness wristband with the given number; returns the number answered."""
        buffer = _bytes(4, _Arguments("fitness issue").wristband(wristband))
        self._run("fitness issue", "SetFitCard", buffer)
        return _hex(bytes(buffer))

    def fitness_clear(self) -> None:
        """Clears the fitness wristband on the encoder."""
        self._run("fitness clear", "ClearFitCard")

    # ---- validity ----

    def validity_get(self) -> datetime.datetime:
        """The end of the wristband's validity, local time."""
        dt = [_from_bcd(b) for b in self._record("validity get", "GetValidTime", 6)]
        return _date_time(*dt)

    def validity_set(self, wristband: str, validity: Union[int, str]) -> str:
        """Issues the guest wristband with a validity value (0..255; the
        simulator counts hours); returns the number answered."""
        check = _Arguments("validity set")
        buffer = _bytes(4, check.wristband(wristband))
        hours = check.number("validity", validity)
        self._run("validity set", "SetCardTime", buffer, hours)
        return _hex(bytes(buffer))

    # ---- the encoder ----

    def _clock(self, job: str) -> Optional[Clock]:
        text = ctypes.create_string_buffer(12)
        self._run(job, "pbGetRTC", text)
        digits = text.raw.decode("latin-1")
        if not digits.isascii() or not digits.isdigit():
            return None
        fields = [int(digits[i:i + 2]) for i in range(0, 12, 2)]
        clock = _date_time(*fields)
        now = datetime.datetime.now().replace(microsecond=0)
        return Clock(clock, now, int(clock.timestamp() - now.timestamp()))

    def info(self) -> Info:
        """The encoder's version, customer and agent codes and its clock."""
        identity = _bytes(17)
        self._run("info", "GetReaderVersion_Ext", identity)
        data = bytes(identity)
        version = "".join(chr(b) if 0x20 <= b < 0x7F else "?" for b in data[1:5])
        return Info(version, _hex(data[7:9]), _hex(data[9:11]), self._clock("info"))

    def clock_get(self) -> Clock:
        """The encoder's clock and its difference to the PC's."""
        clock = self._clock("clock get")
        if clock is None:
            raise NorvikError("clock get", 0, "the encoder's clock is not a date")
        return clock
