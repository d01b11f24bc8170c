// Card courses shared by an export and its text twin: the same login,
// command, payload, check and sound, with the reply going to bytes or to hex
// text (see ReplyTarget).
#pragma once

#include <cstdint>

#include "link/course.h"

namespace norvik::cards {

using link::Login;
using link::ReplyTarget;

// Command codes of the wristband exports.
enum Command : std::uint8_t {
    kReadEm4100 = 0x62,
    kReadUid = 0x64,
    kReadHandId = 0x65,
    kReadHandType = 0x66,
    kWriteHandId = 0x6A,
    kWriteHandType = 0x6B,
    kWriteBlock = 0x6D,
    kReadBlock = 0x6E,
    kReadPassword = 0x71,
    kIssueWithPassword = 0x72,
    kCloneServiceCard = 0x73,
    kWriteEm4100 = 0x8D,
    kClearGuest = 0x8E,
    kClearGuestIfNoLocker = 0x8F,
    kIssueWithValidity = 0x90,
    kIssueGuest = 0x91,
    kReadLockerCode = 0x92,
    kIssueFitness = 0x96,
    kClearFitness = 0x97,
    kReadFitnessLocker = 0x98,
    kFastReadUid = 0x29,
    kFastIssueGuest = 0x2D,
};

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
link::Course issueCourse(Login login, std::uint8_t command, const std::uint8_t* uid);

// ReadRFID and pbReadRFID.
std::int32_t readUid(ReplyTarget out);
// SetCard and pbSetCard (pbSetCard shows no clock warning).
std::int32_t issueGuest(const std::uint8_t* uid, ReplyTarget out, bool clockWarning);
// ClearCard, ClearCardExt and their twins: clear mode 1, reply as a CardUid,
// sound 9 on success.
std::int32_t clearGuest(Login login, std::uint8_t command, ReplyTarget out);
// GetHandId, GetHandType and their twins.
std::int32_t readRecord(std::uint8_t command, ReplyTarget out);
// SetHandId and pbSetHandId.
std::int32_t writeHandId(const std::uint8_t* record, ReplyTarget out);
// Read4100RFID and pbRead4100RFID.
std::int32_t readEm4100(ReplyTarget out);

}  // namespace norvik::cards
