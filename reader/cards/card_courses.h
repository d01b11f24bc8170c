// Card courses shared by an export and its text twin: the same login,
// command, payload, check and sound, with the reply going to bytes or to hex
// text (see ReplyTarget).
#pragma once

#include <cstdint>

#include "course/course.h"

namespace norvik::cards {

using link::Command;
using course::Login;
using course::ReplyTarget;

// Wristband blocks with a fixed use (commands 0x6E and 0x6D).
constexpr std::uint8_t kProxyBlock = 0;
constexpr std::uint8_t kValidityBlock = 3;
constexpr std::uint8_t kLockerBlock = 12;
constexpr std::uint8_t kVipRoomBlock = 13;

constexpr std::uint8_t kModeNormal = 1;
constexpr std::uint8_t kModeWireOrder = 2;  // the "2" variants: number in wire order
constexpr std::uint8_t kIssueSound = 8;
constexpr std::uint8_t kClearSound = 9;

// Issue payload: mode 1, the CardUid reversed into bytes 3..6, the
// CardTimestamp most significant byte first in bytes 7..10.
course::Course issueCourse(Login login, Command command, const std::uint8_t* uid);

// ReadRFID and pbReadRFID.
std::int32_t readUid(ReplyTarget out);
// SetCard and pbSetCard (pbSetCard shows no clock warning).
std::int32_t issueGuest(const std::uint8_t* uid, ReplyTarget out, bool clockWarning);
// ClearCard, ClearCardExt and their twins: clear mode 1, reply as a CardUid,
// sound 9 on success.
std::int32_t clearGuest(Login login, Command command, ReplyTarget out);
// GetHandId, GetHandType and their twins.
std::int32_t readRecord(Command command, ReplyTarget out);
// SetHandId and pbSetHandId.
std::int32_t writeHandId(const std::uint8_t* record, ReplyTarget out);
// Read4100RFID and pbRead4100RFID.
std::int32_t readEm4100(ReplyTarget out);

}  // namespace norvik::cards
