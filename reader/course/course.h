// The one course that every export runs: lock, connect, maybe log in, fill
// the command, exchange, copy the reply, check, maybe sound. An export is a
// short declaration on it, for instance
//
//     return Course(Login::AfterConnect)
//         .command(Command::ReadHandId)
//         .copyReply(rec, kInOrder4)
//         .run(Check::StatusFirst);
//
// A declaration is plain data: the payload bytes it sets (taken when it is
// declared), where the CardTimestamp goes, and which reply bytes go to which
// caller's buffer. Only the few steps that compute something are functions.
// Nothing in a course allocates.
//
// Payload bytes that a declaration does not set go out as the previous
// command left them: the command buffer is shared and never cleared.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>

#include "link/commands.h"
#include "link/reader_link.h"
#include "course/reply_check.h"

namespace norvik::course {

// The link's vocabulary that a course is written in.
using link::code;
using link::Command;
using link::kReportSize;
using link::ReaderLink;

enum class Login {
    None,              // no card login
    First,             // log in (which connects), then connect again
    AfterConnect,      // connect, then log in; a failed login passes its result on
    AfterConnectAny2,  // connect, then log in; every failed login gives 2
};

// Which reply bytes go to buffer bytes 0, 1, 2, ... in that order. A byte
// outside the report makes the whole list invalid.
class ReplyBytes {
public:
    constexpr ReplyBytes(std::initializer_list<int> bytes) {
        for (int b : bytes) add(b);
    }
    // Reply bytes first .. first + count - 1, in order.
    static constexpr ReplyBytes run(int first, int count) {
        ReplyBytes bytes{};
        if (count < 0 || count > kReportSize) bytes.valid_ = false;
        for (int i = 0; i < count && bytes.valid_; ++i) bytes.add(first + i);
        return bytes;
    }
    constexpr bool valid() const { return valid_; }
    constexpr int count() const { return count_; }
    constexpr int operator[](int i) const { return index_[static_cast<std::size_t>(i)]; }

private:
    constexpr void add(int b) {
        if (b < 0 || b >= kReportSize || count_ >= kReportSize) {
            valid_ = false;
            return;
        }
        index_[static_cast<std::size_t>(count_++)] = static_cast<std::uint8_t>(b);
    }

    std::uint8_t index_[kReportSize] = {};
    int count_ = 0;
    bool valid_ = true;
};

// A CardUid travels reversed; most other data keeps wire order.
inline constexpr ReplyBytes kUidOrder{6, 5, 4, 3};
inline constexpr ReplyBytes kInOrder4{3, 4, 5, 6};

// Where reply bytes go: a caller's byte buffer, or hex text in the same
// order (the text twins of the card exports).
struct ReplyTarget {
    ReplyTarget(std::uint8_t* buffer) : bytes(buffer) {}  // NOLINT: implicit on purpose
    static ReplyTarget hexText(char* text) {
        ReplyTarget target(nullptr);
        target.text = text;
        return target;
    }
    bool isNull() const { return bytes == nullptr && text == nullptr; }

    std::uint8_t* bytes = nullptr;
    char* text = nullptr;
};

// The steps that compute: a payload written from the clock, a reply turned
// into another form. Plain functions, so that a course holds no closures.
using PayloadStep = void (*)(Report& frame);
using ReplyStep = void (*)(const Report& reply, const ReplyTarget& out);

constexpr std::uint8_t kLoginMarker = 0x40;

class Course {
public:
    explicit Course(Login login = Login::None) : login_(login) {}

    // Arguments: a null buffer ends the export with -1 before any exchange.
    Course& needs(const void* buffer);

    Course& command(Command code);
    // Payload bytes 2..19; a byte outside them ends the export with -1.
    Course& set(int at, std::uint8_t value);
    Course& bytesIn(int at, const std::uint8_t* source, int count);
    Course& bytesInReversed(int at, const std::uint8_t* source, int count);
    Course& stampAt(int at);  // CardTimestamp, most significant byte first
    Course& fill(PayloadStep step);

    Course& copyReply(ReplyTarget target, const ReplyBytes& bytes);
    Course& onReply(ReplyTarget target, ReplyStep step);

    Course& clockWarning();                     // status 5: the question, then 7
    Course& soundOnSuccess(std::uint8_t pattern);
    Course& dropConnectionAfterReply();         // close the device before the check
    Course& sendOnly();                         // no reply is awaited
    Course& connectOnly();                      // no exchange at all
    Course& onSameLink();                       // no connect: a follow-up command

    // Takes the export lock, connects, logs in, exchanges, copies, checks and
    // returns the result code.
    std::int32_t run(Check check);

private:
    static constexpr int kMaxCopies = 2;
    struct ReplyCopy {
        ReplyTarget target{nullptr};
        ReplyBytes bytes{};
    };

    bool payloadFits(int at, int count);
    std::int32_t connectAndLogIn() const;
    void writePayload(Report& frame) const;
    void copyReplyOut(const Report& reply) const;

    Login login_;
    bool badArgument_ = false;
    bool hasCommand_ = false;
    Command code_{};
    Report payload_{};                  // the bytes the declaration sets ...
    std::bitset<kReportSize> setBytes_;  // ... and which ones
    int stampAt_ = -1;
    PayloadStep payloadStep_ = nullptr;
    std::array<ReplyCopy, kMaxCopies> copies_{};
    int copyCount_ = 0;
    ReplyStep replyStep_ = nullptr;
    ReplyTarget replyStepTarget_{nullptr};
    bool clockWarning_ = false;
    int sound_ = -1;
    bool dropConnection_ = false;
    bool sendOnly_ = false;
    bool connectOnly_ = false;
    bool sameLink_ = false;
};

// The card login with a given code (connects by itself): 0, 1 or 2.
std::int32_t loginCard(const std::uint8_t* code4);
// The login step of a card export, with the CardLoginCode.
std::int32_t loginStep();
// The encoder's sound request; its raw status.
std::int32_t playSound(std::int32_t pattern);
// The success sound of an export that succeeded: its cause stays the
// export's (NONE), with a word on a sound request that failed.
void soundAfterSuccess(std::uint8_t pattern);

}  // namespace norvik::course
