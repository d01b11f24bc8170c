/*
 * Builds card exchanges as chains on a Course: login, command, payload and reply target, closed by
 * run(), which yields the result code. Byte exports and their text twins meet here and differ
 * mainly in the ReplyTarget they pass. issueCourse alone hands back an unrun course, so its
 * callers must add the reply handling and call run() themselves.
 */
#include "cards/card_courses.h"

namespace norvik::cards {

using course::Check;
using course::Course;

// Byte 2 carries the mode, so the number starts at byte 3: uid 01 02 03 04 goes out as 04 03 02
// 01.
Course issueCourse(Login login, Command command, const std::uint8_t* uid) {
    Course course(login);
    course.command(command).set(2, kModeNormal).bytesInReversed(3, uid, 4).stampAt(7);
    return course;
}

std::int32_t readUid(ReplyTarget out) {
    return Course(Login::First).command(Command::ReadUid).copyReply(out, course::kUidOrder).run(Check::EchoFirst);
}

std::int32_t issueGuest(const std::uint8_t* uid, ReplyTarget out, bool clockWarning) {
    Course course = issueCourse(Login::AfterConnect, Command::IssueGuest, uid);
    course.copyReply(out, course::kUidOrder).soundOnSuccess(kIssueSound);
    if (clockWarning) course.clockWarning();
    return course.run(Check::StatusFirst);
}

std::int32_t clearGuest(Login login, Command command, ReplyTarget out) {
    return Course(login)
        .command(command)
        .set(2, kModeNormal)
        .copyReply(out, course::kUidOrder)
        .soundOnSuccess(kClearSound)
        .run(Check::StatusFirst);
}

std::int32_t readRecord(Command command, ReplyTarget out) {
    return Course(Login::AfterConnect).command(command).copyReply(out, course::kInOrder4).run(Check::StatusFirst);
}

// No mode byte here: the record starts at byte 2, not 3.
std::int32_t writeHandId(const std::uint8_t* record, ReplyTarget out) {
    return Course(Login::AfterConnect)
        .command(Command::WriteHandId)
        .bytesIn(2, record, 4)
        .copyReply(out, course::kInOrder4)
        .run(Check::StatusFirst);
}

std::int32_t readEm4100(ReplyTarget out) {
    return Course().command(Command::ReadEm4100).copyReply(out, course::ReplyBytes::run(3, 5)).run(Check::EchoFirst);
}

}  // namespace norvik::cards
