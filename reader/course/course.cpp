/*
 * Collects one encoder command through chained calls, then performs it in run(). The chained
 * methods touch no device: they record payload bytes, reply targets and flags, and an argument
 * they can't accept only raises badArgument_, which run() turns into a result. run() connects,
 * logs in if asked, fills the payload, exchanges, copies the reply and checks it, in that order.
 * Login and success sound are courses nested in the outer one, on the same ReaderLink instance.
 */
#include "course/course.h"

#include <mutex>
#include <optional>

#include "link/cause.h"
#include "course/outcome_causes.h"
#include "question/question.h"
#include "settings/login_code.h"
#include "text/hex_text.h"
#include "time/card_time.h"

namespace norvik::course {

using link::ExportScope;
using link::kReportId;
using link::savedCause;
namespace {

constexpr int kPayloadFirst = 2;  // bytes 0 and 1: report identifier and command
constexpr int kStampSize = 4;

std::size_t index(int at) { return static_cast<std::size_t>(at); }

}  // namespace

Course& Course::needs(const void* buffer) {
    if (buffer == nullptr) badArgument_ = true;
    return *this;
}

Course& Course::command(Command code) {
    hasCommand_ = true;
    code_ = code;
    return *this;
}

bool Course::payloadFits(int at, int count) {
    // Testing count first keeps kReportSize - count from overflowing, and comparing with that
    // difference avoids the sum at + count. In the 20-byte report a block of 4 fits at 16 (16 <=
    // 16) but not at 17.
    const bool fits = count >= 0 && at >= kPayloadFirst && at <= kReportSize - count;
    if (!fits) badArgument_ = true;
    return fits;
}

Course& Course::set(int at, std::uint8_t value) {
    if (!payloadFits(at, 1)) return *this;
    payload_[index(at)] = value;
    setBytes_.set(index(at));
    return *this;
}

Course& Course::bytesIn(int at, const std::uint8_t* source, int count) {
    needs(source);
    // The whole range is tested before the first byte, so a block that fits only partly sets
    // nothing.
    if (source == nullptr || !payloadFits(at, count)) return *this;
    for (int i = 0; i < count; ++i) set(at + i, source[i]);
    return *this;
}

Course& Course::bytesInReversed(int at, const std::uint8_t* source, int count) {
    needs(source);
    if (source == nullptr || !payloadFits(at, count)) return *this;
    for (int i = 0; i < count; ++i) set(at + i, source[count - 1 - i]);
    return *this;
}

Course& Course::stampAt(int at) {
    if (payloadFits(at, kStampSize)) stampAt_ = at;
    return *this;
}

Course& Course::fill(PayloadStep step) {
    payloadStep_ = step;
    return *this;
}

Course& Course::copyReply(ReplyTarget target, const ReplyBytes& bytes) {
    if (target.isNull() || !bytes.valid() || copyCount_ == kMaxCopies) {
        badArgument_ = true;
        return *this;
    }
    copies_[static_cast<std::size_t>(copyCount_++)] = ReplyCopy{target, bytes};
    return *this;
}

Course& Course::onReply(ReplyTarget target, ReplyStep step) {
    if (target.isNull()) badArgument_ = true;
    replyStep_ = step;
    replyStepTarget_ = target;
    return *this;
}

Course& Course::clockWarning() {
    clockWarning_ = true;
    return *this;
}

Course& Course::soundOnSuccess(std::uint8_t pattern) {
    // Held as an int in which -1 means no sound, so pattern 0 can still be asked for.
    sound_ = pattern;
    return *this;
}

Course& Course::dropConnectionAfterReply() {
    dropConnection_ = true;
    return *this;
}

Course& Course::sendOnly() {
    sendOnly_ = true;
    return *this;
}

Course& Course::connectOnly() {
    connectOnly_ = true;
    return *this;
}

Course& Course::onSameLink() {
    sameLink_ = true;
    return *this;
}

// A connect that finds nothing sets its own cause, and so does a failed
// login (its own course, or the missing code).
std::int32_t Course::connectAndLogIn() const {
    ReaderLink& link = ReaderLink::instance();
    if (sameLink_) return kOk;
    switch (login_) {
        case Login::None:
            return link.reconnect() ? kOk : kNoEncoder;
        case Login::First: {
            const std::int32_t login = loginStep();
            if (login != kOk) return login;
            return link.reconnect() ? kOk : kNoEncoder;
        }
        case Login::AfterConnect:
        case Login::AfterConnectAny2: {
            if (!link.reconnect()) return kNoEncoder;
            const std::int32_t login = loginStep();
            if (login == kOk) return kOk;
            // loginStep() can also return kNoEncoder, from the connect inside it; here that
            // becomes kWrongEchoOrLogin too.
            return login_ == Login::AfterConnectAny2 ? kWrongEchoOrLogin : login;
        }
    }
    return kOk;
}

// The declared bytes, then the time stamp and computed bytes, which are
// taken at this moment.
void Course::writePayload(Report& frame) const {
    frame[0] = kReportId;
    frame[1] = code(code_);
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (setBytes_.test(i)) frame[i] = payload_[i];
    // The stamp overwrites declared bytes at the same place, and the payload step, coming last,
    // can overwrite either. A stamp of 0x01020304 at 2 is shifted by 24, 16, 8 and 0, which puts
    // 01 02 03 04 in bytes 2 to 5.
    if (stampAt_ >= 0) {
        const std::uint32_t stamp = time::cardTimestamp();
        for (int i = 0; i < kStampSize; ++i)
            frame[index(stampAt_ + i)] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
    }
    if (payloadStep_ != nullptr) payloadStep_(frame);
}

void Course::copyReplyOut(const Report& reply) const {
    for (int c = 0; c < copyCount_; ++c) {
        const ReplyCopy& copy = copies_[static_cast<std::size_t>(c)];
        for (int i = 0; i < copy.bytes.count(); ++i) {
            const std::uint8_t value = reply[index(copy.bytes[i])];
            if (copy.target.bytes != nullptr) {
                copy.target.bytes[i] = value;
            } else {
                text::writeHexByte(value, copy.target.text + 2 * static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (replyStep_ != nullptr) replyStep_(reply, replyStepTarget_);
}

// Every way out sets the calling thread's cause; a nested course (the
// login, the sound) sets its own first, and this one's comes last.
std::int32_t Course::run(Check check) {
    if (badArgument_) return badArgument();
    // Lives to the end of run(). A nested login or sound constructs a second scope on this thread
    // meanwhile, so the scope has to allow nesting.
    const ExportScope scope;
    ReaderLink& link = ReaderLink::instance();

    const std::int32_t reached = connectAndLogIn();
    if (reached != kOk) return reached;
    if (connectOnly_ || !hasCommand_) {
        setConnectedCause(link.connectReport());
        return reached;
    }

    // Has to follow the login, which writes its own command into the same buffer.
    writePayload(link.command());
    link.sendCommand();
    // Leaves before any reply handling, so copies, clock warning and sound have no effect here.
    // kOk comes back even for a failed write, which shows only in the cause.
    if (sendOnly_) {
        setSendOnlyCause(link.exchangeReport(), link.connectReport());
        return kOk;
    }
    link.receiveReply(echoToWaitFor(check, code(code_)));

    const Report& reply = link.reply();
    // Comes before the check, so the caller's buffers are written even when the result is a
    // refusal.
    copyReplyOut(reply);
    // The reply and the link's reports are still read below, so closing must leave them intact.
    if (dropConnection_) link.closeDevice();

    if (clockWarning_ && reply[kStatusByte] == kClockRejectedStatus) {
        link.releaseEncoder();  // other processes must not wait for a person
        question::showClockWarning();
        setClockRefusedCause(code(code_));  // after the host's handler, which may call exports
        return kClockRejected;
    }
    const std::int32_t result = checkReply(check, reply, code(code_));
    setExchangeCause(link.exchangeReport(), check, reply, link.connectReport());
    // Comes last because the sound is another exchange on this link: result and cause must be
    // settled by now.
    if (result == kOk && sound_ >= 0) soundAfterSuccess(static_cast<std::uint8_t>(sound_));
    return result;
}

void soundAfterSuccess(std::uint8_t pattern) {
    // playSound() replaces the thread's cause, so it is saved first. The sound's own result is
    // dropped.
    const Cause done = savedCause();
    playSound(pattern);
    setSoundedCause(done);
}

// The default Login::None keeps this course from logging in again, which would recurse. The code
// goes to bytes 2 to 5 and the marker to 6; Strict folds every refusal into kWrongEchoOrLogin.
std::int32_t loginCard(const std::uint8_t* code4) {
    return Course()
        .command(Command::Login)
        .bytesIn(2, code4, 4)
        .set(6, kLoginMarker)
        .run(Check::Strict);
}

std::int32_t loginStep() {
    const std::optional<settings::LoginCode> code = settings::cardLoginCode();
    if (!code) {  // no code set: a failed login, nothing sent
        setNoLoginCodeCause(settings::loginCodeVariableSet());
        return kWrongEchoOrLogin;
    }
    return loginCard(code->data());
}

std::int32_t playSound(std::int32_t pattern) {
    return Course()
        .command(Command::Sound)
        .set(2, static_cast<std::uint8_t>(pattern))
        .run(Check::RawStatus);
}

}  // namespace norvik::course
