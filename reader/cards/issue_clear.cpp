// Guest wristband issue and clear. The encoder decides; the library sends,
// maps the answer and asks for the success sound.
#include "NorvikReader.h"
#include "cards/card_courses.h"
#include "link/cause.h"

using namespace norvik::cards;
using norvik::course::Check;
using norvik::course::Course;
using norvik::course::kInOrder4;
using norvik::course::kUidOrder;

namespace {
// The password step of ClearCardGetPWD reports s + 18 (18 for a wrong echo):
// its check already added the status offset.
constexpr std::int32_t kPasswordStepOffset = NORVIK_RESULT_PASSWORD_OFFSET - NORVIK_RESULT_STATUS_OFFSET;
}

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL SetCard(std::uint8_t* uid4) {
    return issueGuest(uid4, uid4, /*clockWarning=*/true);
}

NORVIK_API std::int32_t NORVIK_CALL FastSetCard(std::uint8_t* uid4) {
    return issueCourse(Login::None, Command::FastIssueGuest, uid4)
        .copyReply(uid4, kUidOrder)
        .clockWarning()
        .soundOnSuccess(kIssueSound)
        .run(Check::StatusFirst);
}

// Mode 2: the number travels in buffer order and no time stamp is written.
NORVIK_API std::int32_t NORVIK_CALL SetCard2(std::uint8_t* uid4) {
    return Course(Login::AfterConnect)
        .command(Command::IssueGuest)
        .set(2, kModeWireOrder)
        .bytesIn(3, uid4, 4)
        .copyReply(uid4, kInOrder4)
        .run(Check::StatusFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ClearCard(std::uint8_t* uid4) {
    return clearGuest(Login::AfterConnectAny2, Command::ClearGuest, uid4);
}

NORVIK_API std::int32_t NORVIK_CALL ClearCard2(std::uint8_t* uid4) {
    return Course(Login::AfterConnect)
        .command(Command::ClearGuest)
        .set(2, kModeWireOrder)
        .copyReply(uid4, kInOrder4)
        .run(Check::StatusFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ClearCardExt(std::uint8_t* uid4) {
    return clearGuest(Login::AfterConnectAny2, Command::ClearGuestIfNoLocker, uid4);
}

// Clears, then reads the shoe-cabinet password on the same connection; the
// password read sets no payload, so byte 2 still holds the clear mode.
NORVIK_API std::int32_t NORVIK_CALL ClearCardGetPWD(std::uint8_t* buf8) {
    const norvik::link::ExportScope scope;
    const std::int32_t cleared = Course(Login::AfterConnectAny2)
                                     .command(Command::ClearGuest)
                                     .set(2, kModeNormal)
                                     .copyReply(buf8, kUidOrder)
                                     .run(Check::StatusFirst);
    if (cleared != 0) return cleared;
    const std::int32_t password = Course()
                                      .onSameLink()
                                      .command(Command::ReadPassword)
                                      .copyReply(buf8 + 4, kInOrder4)
                                      .run(Check::StatusFirst);
    if (password != 0) {
        norvik::link::prefixCause("the wristband was cleared, but its password could not be read");
        norvik::link::setCauseReading(norvik::outcome::Reading::PasswordUnread);
        return password + kPasswordStepOffset;
    }
    norvik::course::soundAfterSuccess(kClearSound);
    return 0;
}

}  // extern "C"
