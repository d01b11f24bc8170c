// Result codes and the reply checks that turn a reply into one.
#pragma once

#include <cstdint>
#include <optional>

#include "NorvikReader.h"
#include "link/reader_link.h"

namespace norvik::course {

// The link's report and its layout: what every check reads.
using link::kEchoByte;
using link::kStatusByte;
using link::Report;

// The result codes shared by the exports: the public header's, under the
// names the library's code reads by.
enum Result : std::int32_t {
    kOk = NORVIK_RESULT_OK,
    kNoEncoder = NORVIK_RESULT_NO_ENCODER,
    kWrongEchoOrLogin = NORVIK_RESULT_FAILED,  // wrong echo, missed reply under echo checks, failed login
    kLockerNotEmpty = NORVIK_RESULT_LOCKER_IN_USE,        // status 4 from the extended clear
    kClockRejected = NORVIK_RESULT_CLOCK_REFUSED,         // status 5 from an issue command
    kWrongWristbandKind = NORVIK_RESULT_WRONG_WRISTBAND,  // status 6 from an issue or clear
    kBadArgument = NORVIK_RESULT_BAD_ARGUMENT,  // a null buffer pointer: nothing was exchanged
};

// The encoder statuses whose meaning the library knows; the others are the
// firmware's own.
constexpr int kNoWristbandStatus = 1;
constexpr int kLoginRefusedStatus = 2;  // the firmware's own: the code does not fit
constexpr int kLockerSetStatus = 4;
constexpr int kClockRejectedStatus = 5;  // an issue's time stamp: the PC clock judged wrong
constexpr int kWrongKindStatus = 6;

constexpr std::int32_t kStatusOffset = NORVIK_RESULT_STATUS_OFFSET;  // a refusal s becomes s + 2

// The codes follow from the encoder statuses they stand for.
static_assert(kLockerNotEmpty == kLockerSetStatus + kStatusOffset);
static_assert(kClockRejected == kClockRejectedStatus + kStatusOffset);
static_assert(kWrongWristbandKind == kWrongKindStatus + kStatusOffset);

enum class Check {
    EchoFirst,    // e != c -> 2; s != 0 -> s + 2; else 0
    StatusFirst,  // s != 0 -> s + 2; e != c -> 2; else 0
    Strict,       // s != 0 or e != c -> 2; else 0
    StatusOnly,   // s != 0 -> s + 2; else 0
    RawStatus,    // s itself
    None,         // 0 once the exchange has run
};

std::int32_t checkReply(Check check, const Report& reply, std::uint8_t command);

// What decided the check's result: nothing (success), the echo or the status.
// Strict puts the echo first: a status that came with another command's
// echo is that command's.
enum class ReplyFault { None, WrongEcho, Status };
ReplyFault replyFault(Check check, const Report& reply, std::uint8_t command);

// The echo that the reply wait holds out for: the command's own under the
// checks that do not compare the echo (status-only, raw status, none), so
// that a late reply to an earlier command is not taken for this one; none
// under the others, which keep judging whatever reply comes first.
std::optional<std::uint8_t> echoToWaitFor(Check check, std::uint8_t command);

}  // namespace norvik::course
