// The encoder's command codes: the one table the library sends from. It
// belongs to the link, below the course, because the trace reads it too (a
// login's code is masked). The simulator and the tests spell the codes out
// themselves, so that they stay an independent check of this table.
#pragma once

#include <cstdint>

#include "outcome/outcomes.h"

namespace norvik::link {

enum class Command : std::uint8_t {
    // Encoder maintenance.
    Identity = 0x56,        // version and agent code
    ReadWord = 0x57,        // one 16-bit configuration word
    WriteWord = 0x58,
    Sound = 0x6F,           // sound pattern in byte 2
    EraseFlash = 0xB4,
    ReadFlash = 0xB5,
    WriteFlash = 0xB6,
    ReadClock = 0xC8,
    Boot = 0xF4,            // no reply

    // Card access.
    Login = 0x7A,           // the CardLoginCode in bytes 2..5
    ReadTrace = 0x63,
    ReadKey = 0x67,
    WriteKey = 0x6C,
    WriteBlock = 0x6D,      // block number in byte 2
    ReadBlock = 0x6E,       // block number in byte 2

    // Wristband numbers.
    FastReadUid = 0x29,
    ReadEm4100 = 0x62,
    ReadUid = 0x64,
    WriteEm4100 = 0x8D,

    // Guest and fitness wristbands.
    FastIssueGuest = 0x2D,
    ClearGuest = 0x8E,
    ClearGuestIfNoLocker = 0x8F,
    IssueWithValidity = 0x90,
    IssueGuest = 0x91,
    IssueFitness = 0x96,
    ClearFitness = 0x97,
    ReadFitnessLocker = 0x98,

    // Wristband records.
    ReadHandId = 0x65,
    ReadHandType = 0x66,
    WriteHandId = 0x6A,
    WriteHandType = 0x6B,
    ReadLockerCode = 0x92,

    // Shoe-cabinet password and service cards.
    ReadPassword = 0x71,
    IssueWithPassword = 0x72,
    CloneServiceCard = 0x73,
};

constexpr std::uint8_t code(Command command) { return static_cast<std::uint8_t>(command); }

// The kind of wristband a command works on, which a refusal with status 6
// says the wristband on the encoder is not.
constexpr outcome::WristbandKind wristbandKind(std::uint8_t command) {
    switch (static_cast<Command>(command)) {
        case Command::FastIssueGuest:
        case Command::ClearGuest:
        case Command::ClearGuestIfNoLocker:
        case Command::IssueWithValidity:
        case Command::IssueGuest:
        case Command::IssueWithPassword: return outcome::WristbandKind::Guest;
        case Command::IssueFitness:
        case Command::ClearFitness:
        case Command::ReadFitnessLocker: return outcome::WristbandKind::Fitness;
        default: return outcome::WristbandKind::Any;
    }
}

}  // namespace norvik::link
