// The one course that every export runs: lock, connect, maybe log in, fill
// the command, exchange, copy the reply, check, maybe sound. An export is a
// short declaration on it, for instance
//
//     return Course(Login::AfterConnect)
//         .command(0x65)
//         .copyReply(rec, kInOrder4)
//         .check(Check::StatusFirst);
//
// Payload bytes that a declaration does not set go out as the previous
// command left them: the command buffer is shared and never cleared.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "link/reader_link.h"
#include "link/reply_check.h"

namespace norvik::link {

enum class Login {
    None,              // no card login
    First,             // log in (which connects), then connect again
    AfterConnect,      // connect, then log in; a failed login passes its result on
    AfterConnectAny2,  // connect, then log in; every failed login gives 2
};

// Which reply bytes go to buffer bytes 0, 1, 2, ... in that order.
class ReplyBytes {
public:
    constexpr ReplyBytes(std::initializer_list<int> bytes) {
        for (int b : bytes) index_[count_++] = static_cast<std::uint8_t>(b);
    }
    // Reply bytes first .. first + count - 1, in order.
    static constexpr ReplyBytes run(int first, int count) {
        ReplyBytes bytes{};
        for (int i = 0; i < count; ++i) bytes.index_[bytes.count_++] = static_cast<std::uint8_t>(first + i);
        return bytes;
    }
    constexpr int count() const { return count_; }
    constexpr int operator[](int i) const { return index_[static_cast<std::size_t>(i)]; }

private:
    std::uint8_t index_[kReportSize] = {};
    int count_ = 0;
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
    std::uint8_t* bytes = nullptr;
    char* text = nullptr;
};

constexpr std::uint8_t kLoginCommand = 0x7A;
constexpr std::uint8_t kLoginMarker = 0x40;
constexpr std::uint8_t kSoundCommand = 0x6F;

class Course {
public:
    explicit Course(Login login = Login::None) : login_(login) {}

    // Arguments: a null buffer ends the export with -1 before any exchange.
    Course& needs(const void* buffer);

    Course& command(std::uint8_t code);
    Course& set(int at, std::uint8_t value);
    Course& bytesIn(int at, const std::uint8_t* source, int count);
    Course& bytesInReversed(int at, const std::uint8_t* source, int count);
    Course& stampAt(int at);  // CardTimestamp, most significant byte first
    Course& fill(std::function<void(Report&)> step);

    Course& copyReply(ReplyTarget target, const ReplyBytes& bytes);
    Course& onReply(std::function<void(const Report&)> step);

    Course& clockWarning();                     // status 5: the question, then 7
    Course& soundOnSuccess(std::uint8_t pattern);
    Course& dropConnectionAfterReply();         // close the device before the check
    Course& sendOnly();                         // no reply is awaited
    Course& connectOnly();                      // no exchange at all
    Course& onSameLink();                       // no connect: a follow-up command

    // Runs the course and returns the result code.
    std::int32_t check(Check check);

private:
    std::int32_t connectAndLogIn();

    Login login_;
    bool badArgument_ = false;
    bool hasCommand_ = false;
    std::uint8_t code_ = 0;
    std::vector<std::function<void(Report&)>> fills_;
    std::vector<std::function<void(const Report&)>> copies_;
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

}  // namespace norvik::link
