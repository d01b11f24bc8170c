// Library result codes in words: the outcome and the sentence of each code,
// as the code reads for the job's family of exports.
#include <array>
#include <string>

#include "desk.h"

namespace norvik::desk {
namespace {

constexpr std::int32_t kNoEncoder = 1;
constexpr std::int32_t kLinkFailure = 2;
constexpr std::int32_t kStatusOffset = 2;
constexpr std::int32_t kPasswordOffset = 18;
constexpr std::int32_t kMissedStatus = 255;
constexpr std::int32_t kLockerSetResult = 6;
constexpr std::int32_t kClockResult = 7;
constexpr std::int32_t kWrongKindResult = 8;

// The encoder's refusal statuses in words.
struct StatusWords {
    std::int32_t status;
    const char* words;
};
constexpr std::array<StatusWords, 9> kStatusWords{{
    {1, "no wristband on the encoder"},
    {2, "the wristband refused the card login"},
    {3, "the wristband needs a card login first"},
    {4, "the wristband still carries a locker number"},
    {5, "the encoder judged the PC's clock wrong"},
    {6, "the wristband is not of the kind this job needs"},
    {7, "the number is not the one of the wristband on the encoder"},
    {0x10, "the encoder does not know this command"},
    {kMissedStatus, "no reply from the encoder within 2 seconds"},
}};

std::string statusSentence(std::int32_t status) {
    for (const StatusWords& entry : kStatusWords)
        if (entry.status == status) return std::string(entry.words) + " (status " + std::to_string(status) + ")";
    return "the encoder refused (status " + std::to_string(status) + ")";
}

constexpr std::int32_t kNoWristbandStatus = 1;

Outcome statusOutcome(std::int32_t status) {
    if (status == kNoWristbandStatus) return Outcome::NoWristband;
    return status == kMissedStatus ? Outcome::Link : Outcome::Refused;
}

struct Reading {
    Outcome outcome;
    std::string message;
};

// The codes that only some families give a meaning of their own.
std::optional<Reading> familyReading(Family family, std::int32_t result) {
    const bool fitness = family == Family::FitnessIssue || family == Family::FitnessClear;
    const bool issues = family == Family::GuestIssue || family == Family::FitnessIssue;
    const bool kinds = family != Family::Plain && family != Family::Encoder && family != Family::RawStatus &&
                       family != Family::Decode;
    if (result == kClockResult && issues)
        return Reading{Outcome::Clock, "the encoder judged the PC's clock wrong; set the PC's clock (status 5)"};
    if (result == kWrongKindResult && kinds)
        return Reading{Outcome::WrongKind, fitness ? "not a fitness wristband (status 6)" : "not a guest wristband (status 6)"};
    if (result == kLockerSetResult && family == Family::LockerClear)
        return Reading{Outcome::LockerSet,
                       "the wristband still carries a locker number; ask the guest whether anything was left "
                       "(status 4)"};
    if (result >= kPasswordOffset && family == Family::PasswordClear) {
        const std::int32_t status = result - kPasswordOffset;
        return Reading{Outcome::PasswordUnread,
                       "the wristband was cleared, but its password could not be read: " + statusSentence(status)};
    }
    return std::nullopt;
}

Reading readingOf(Family family, std::int32_t result) {
    if (result == 0) return {Outcome::Done, "done"};
    if (result < 0) return {Outcome::BadArgument, "a buffer was missing; nothing was sent"};
    if (family == Family::Decode)
        return {Outcome::CheckByte, "the check byte of the checkout text differs: the text was altered"};
    if (result == kNoEncoder) return {Outcome::NoEncoder, "no encoder found"};
    if (family == Family::RawStatus) return {statusOutcome(result), statusSentence(result)};
    if (const auto special = familyReading(family, result)) return *special;
    if (result == kLinkFailure && family == Family::Encoder)
        return {Outcome::Link, "the encoder's answer did not match the command, or no reply came within 2 seconds"};
    if (result == kLinkFailure)
        return {Outcome::Link, "the card login failed, or the encoder's answer did not match the command"};
    const std::int32_t status = result - kStatusOffset;
    return {statusOutcome(status), statusSentence(status)};
}

}  // namespace

std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done: return "done";
        case Outcome::BadArgument: return "bad-argument";
        case Outcome::NoEncoder: return "no-encoder";
        case Outcome::NoWristband: return "no-wristband";
        case Outcome::Link: return "link";
        case Outcome::Refused: return "refused";
        case Outcome::WrongKind: return "wrong-kind";
        case Outcome::Clock: return "clock";
        case Outcome::LockerSet: return "locker-set";
        case Outcome::PasswordUnread: return "password-unread";
        case Outcome::CheckByte: return "check-byte";
        case Outcome::Failed: return "failed";
    }
    return "failed";
}

Json resultFor(const Job& job, std::int32_t result) {
    const Reading reading = readingOf(job.family, result);
    return Json{{"job", job.name},
                {"result", result},
                {"ok", reading.outcome == Outcome::Done},
                {"outcome", outcomeName(reading.outcome)},
                {"message", reading.message}};
}

Json failureFor(std::string_view jobName, Outcome outcome, std::string message) {
    return Json{{"job", jobName},
                {"result", -1},
                {"ok", false},
                {"outcome", outcomeName(outcome)},
                {"message", std::move(message)}};
}

}  // namespace norvik::desk
