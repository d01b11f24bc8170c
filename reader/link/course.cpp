/*
 * Builds one exchange with the encoder as a chain of calls and runs it in check(). The chained
 * methods send nothing: they set flags and queue steps, which check() later runs in the order they
 * were added, the fills on the command frame and the copies on the reply. The login and the sound
 * are courses of their own, run from inside an outer check() over the same ReaderLink.
 */
#include "link/course.h"

#include <utility>

#include "time/card_time.h"
#include "text/hex_text.h"
#include "settings/login_code.h"
#include "question/question.h"

namespace norvik::link {
namespace {

// Report byte `at + offset`.
std::size_t index(int at, int offset) {
    return static_cast<std::size_t>(at) + static_cast<std::size_t>(offset);
}

}  // namespace

// A null buffer is only noted here; check() then returns kBadArgument before any queued step could
// read or write through it.
Course& Course::needs(const void* buffer) {
    if (buffer == nullptr) badArgument_ = true;
    return *this;
}

Course& Course::command(std::uint8_t code) {
    hasCommand_ = true;
    code_ = code;
    return *this;
}

Course& Course::set(int at, std::uint8_t value) {
    return fill([at, value](Report& r) { r[static_cast<std::size_t>(at)] = value; });
}

// Only the pointer is kept, and the bytes are read when check() runs the step, so the source must
// live until then.
Course& Course::bytesIn(int at, const std::uint8_t* source, int count) {
    needs(source);
    return fill([at, source, count](Report& r) {
        for (int i = 0; i < count; ++i) r[index(at, i)] = source[i];
    });
}

Course& Course::bytesInReversed(int at, const std::uint8_t* source, int count) {
    needs(source);
    return fill([at, source, count](Report& r) {
        // With a count of 4, source[3] lands at `at` and source[0] at `at + 3`.
        for (int i = 0; i < count; ++i) r[index(at, i)] = source[count - 1 - i];
    });
}

Course& Course::stampAt(int at) {
    return fill([at](Report& r) {
        // The time is taken when the frame is filled, after connecting and logging in, and goes
        // out high byte first: 0x12345678 becomes 12 34 56 78.
        const std::uint32_t stamp = cardTimestamp();
        for (int i = 0; i < 4; ++i)
            r[index(at, i)] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
    });
}

Course& Course::fill(std::function<void(Report&)> step) {
    fills_.push_back(std::move(step));
    return *this;
}

// The entries of `bytes` are positions in the reply, in output order. A text target takes
// precedence and needs two characters for each byte, so entry 3 is written at text + 6.
Course& Course::copyReply(ReplyTarget target, const ReplyBytes& bytes) {
    if (target.text != nullptr) {
        needs(target.text);
        return onReply([text = target.text, bytes](const Report& r) {
            for (int i = 0; i < bytes.count(); ++i)
                writeHexByte(r[static_cast<std::size_t>(bytes[i])], text + 2 * static_cast<std::ptrdiff_t>(i));
        });
    }
    needs(target.bytes);
    return onReply([out = target.bytes, bytes](const Report& r) {
        for (int i = 0; i < bytes.count(); ++i) out[i] = r[static_cast<std::size_t>(bytes[i])];
    });
}

Course& Course::onReply(std::function<void(const Report&)> step) {
    copies_.push_back(std::move(step));
    return *this;
}

Course& Course::clockWarning() {
    clockWarning_ = true;
    return *this;
}

Course& Course::soundOnSuccess(std::uint8_t pattern) {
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

std::int32_t Course::connectAndLogIn() {
    ReaderLink& link = ReaderLink::instance();
    if (sameLink_) return kOk;
    switch (login_) {
        case Login::None:
            return link.reconnect() ? kOk : kNoEncoder;
        // The login runs first and the link is connected anew after it, so the command itself
        // starts on a new connection.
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
            // Any login failure is folded into one result here, while a failed reconnect above
            // still gives kNoEncoder.
            return login_ == Login::AfterConnectAny2 ? kWrongEchoOrLogin : login;
        }
    }
    return kOk;
}

std::int32_t Course::check(Check check) {
    if (badArgument_) return kBadArgument;
    // The mutex is recursive because the login and the sound call check() again on this thread
    // while it is held. The session is declared after the guard and so ends before the lock is
    // released.
    std::lock_guard<std::recursive_mutex> guard(exportLock());
    const EncoderSession session;
    ReaderLink& link = ReaderLink::instance();

    const std::int32_t reached = connectAndLogIn();
    if (reached != kOk || connectOnly_ || !hasCommand_) return reached;

    // Filled only after the login, whose nested check() writes its own command through the same
    // link.
    Report& frame = link.command();
    frame[0] = kReportId;
    frame[1] = code_;
    for (const auto& step : fills_) step(frame);

    link.sendCommand();
    if (sendOnly_) return kOk;
    link.receiveReply(echoToWaitFor(check, code_));

    const Report& reply = link.reply();
    // The copies run before the reply is judged, so the caller's buffers are written even when the
    // result is a failure.
    for (const auto& step : copies_) step(reply);
    if (dropConnection_) link.closeDevice();

    if (clockWarning_ && reply[kStatusByte] == 5) {
        link.releaseEncoder();  // other processes must not wait for a person
        showClockWarning();
        return kClockRejected;
    }
    // The result is settled before the sound, whose own exchange goes through the same link; the
    // outcome of the sound is not passed on.
    const std::int32_t result = checkReply(check, reply, code_);
    if (result == kOk && sound_ >= 0) playSound(sound_);
    return result;
}

std::int32_t loginCard(const std::uint8_t* code4) {
    return Course()
        .command(kLoginCommand)
        .bytesIn(2, code4, 4)
        .set(6, kLoginMarker)
        .check(Check::Strict);
}

std::int32_t loginStep() {
    static LoginCode buffer;  // the link's login buffer
    const std::optional<LoginCode> code = cardLoginCode();
    if (!code) return kWrongEchoOrLogin;  // no code set: a failed login, nothing sent
    buffer = *code;
    return loginCard(buffer.data());
}

std::int32_t playSound(std::int32_t pattern) {
    return Course()
        .command(kSoundCommand)
        .set(2, static_cast<std::uint8_t>(pattern))
        .check(Check::RawStatus);
}

}  // namespace norvik::link
