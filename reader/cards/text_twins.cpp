// Text twins of card exports: the same exchanges, with the bytes passed as
// upper-case hex text (no terminating zero), and pbGetLocker.
#include "NorvikReader.h"
#include "cards/card_courses.h"
#include "course/outcome_causes.h"
#include "text/hex_text.h"

using namespace norvik::cards;
using norvik::course::Check;
using norvik::course::Course;
using norvik::course::badArgument;

namespace {

ReplyTarget text(char* t) { return ReplyTarget::hexText(t); }

}  // namespace

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL pbReadRFID(char* text8) { return readUid(text(text8)); }

// Status 5 gives 7 without the clock warning.
NORVIK_API std::int32_t NORVIK_CALL pbSetCard(char* text8) {
    if (text8 == nullptr) return badArgument();
    std::uint8_t uid[4];
    norvik::text::parseHexBytes(text8, uid, 4);
    return issueGuest(uid, text(text8), /*clockWarning=*/false);
}

// Unlike ClearCard, a failed login passes its own result on.
NORVIK_API std::int32_t NORVIK_CALL pbClearCard(char* text8) {
    return clearGuest(Login::AfterConnect, Command::ClearGuest, text(text8));
}

NORVIK_API std::int32_t NORVIK_CALL pbClearCardExt(char* text8) {
    return clearGuest(Login::AfterConnect, Command::ClearGuestIfNoLocker, text(text8));
}

// Command 146 with no payload of its own: bytes 2..6 still hold the login.
NORVIK_API std::int32_t NORVIK_CALL pbGetLocker(std::uint8_t* buf4) {
    return Course(Login::AfterConnect)
        .command(Command::ReadLockerCode)
        .copyReply(buf4, norvik::course::kInOrder4)
        .run(Check::StatusFirst);
}

NORVIK_API std::int32_t NORVIK_CALL pbGetHandId(char* text8) { return readRecord(Command::ReadHandId, text(text8)); }

NORVIK_API std::int32_t NORVIK_CALL pbSetHandId(char* text8) {
    if (text8 == nullptr) return badArgument();
    std::uint8_t record[4];
    norvik::text::parseHexBytes(text8, record, 4);
    return writeHandId(record, text(text8));
}

NORVIK_API std::int32_t NORVIK_CALL pbGetHandType(char* text8) {
    return readRecord(Command::ReadHandType, text(text8));
}

NORVIK_API std::int32_t NORVIK_CALL pbRead4100RFID(char* text10) { return readEm4100(text(text10)); }

}  // extern "C"
