// Shoe-cabinet password, validity time and service cards.
#include "NorvikReader.h"
#include "cards/card_courses.h"
#include "time/card_time.h"

using namespace norvik::cards;
using norvik::course::Check;
using norvik::course::Course;
using norvik::link::Report;

namespace {

constexpr std::uint32_t kSecondsPerMinute = 60;

// Whole minutes since 1970, low 24 bits, most significant first.
void minutesStampAt7(Report& r) {
    const std::uint32_t minutes = norvik::time::cardTimestamp() / kSecondsPerMinute;
    r[7] = static_cast<std::uint8_t>(minutes >> 16);
    r[8] = static_cast<std::uint8_t>(minutes >> 8);
    r[9] = static_cast<std::uint8_t>(minutes);
}

// Block 3: seconds since 1970, most significant first, as packed-BCD local
// date and time.
void validityToBcd(const Report& r, const ReplyTarget& out) {
    const std::uint32_t seconds = static_cast<std::uint32_t>(r[3]) << 24 | static_cast<std::uint32_t>(r[4]) << 16 |
                                  static_cast<std::uint32_t>(r[5]) << 8 | r[6];
    norvik::time::packDateTime(norvik::time::localTimeFromStamp(seconds), out.bytes);
}

}  // namespace

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL GetShoesBarPassword(std::uint8_t* pwd4) {
    return Course(Login::AfterConnect)
        .command(Command::ReadPassword)
        .copyReply(pwd4, norvik::course::kInOrder4)
        .run(Check::StatusFirst);
}

NORVIK_API std::int32_t NORVIK_CALL SetCardWithShoesBarPwd(std::uint8_t* first4, std::uint8_t* second4) {
    return Course(Login::AfterConnectAny2)
        .command(Command::IssueWithPassword)
        .bytesIn(2, first4, 4)
        .stampAt(6)
        .bytesIn(10, second4, 4)
        .run(Check::StatusFirst);
}

// An issue with a validity byte and the time in minutes. The connection is
// dropped after the reply; the success sound connects afresh.
NORVIK_API std::int32_t NORVIK_CALL SetCardTime(std::uint8_t* uid4, std::int32_t validity) {
    return Course()
        .command(Command::IssueWithValidity)
        .set(2, kModeNormal)
        .bytesInReversed(3, uid4, 4)
        .fill(minutesStampAt7)
        .set(10, static_cast<std::uint8_t>(validity & 0xFF))
        .copyReply(uid4, norvik::course::kUidOrder)
        .dropConnectionAfterReply()
        .clockWarning()
        .soundOnSuccess(kIssueSound)
        .run(Check::StatusFirst);
}

// Block 3 holds the validity as seconds since 1970, most significant first;
// it is handed over as local packed-BCD date and time.
NORVIK_API std::int32_t NORVIK_CALL GetValidTime(std::uint8_t* dt6) {
    return Course(Login::AfterConnectAny2)
        .command(Command::ReadBlock)
        .set(2, kValidityBlock)
        .onReply(dt6, validityToBcd)
        .run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL CloneServiceCard(std::uint8_t* data8) {
    return Course(Login::AfterConnect).command(Command::CloneServiceCard).bytesIn(2, data8, 8).run(Check::StatusFirst);
}

}  // extern "C"
