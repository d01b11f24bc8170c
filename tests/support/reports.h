// Small builders for the 20-byte reports the tests compare, and the tables
// of card exports with the runners that check a row against the encoder's
// possible answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_hid.h"
#include "settings/login_code.h"
#include "link/reader_link.h"
#include "time_zone.h"

namespace norvik::test {

// A reply: byte 1 = echo, byte 2 = status, then data from byte 3 on.
inline link::Report reply(std::uint8_t echo, std::uint8_t status,
                          std::initializer_list<std::uint8_t> data = {}) {
    link::Report r{};
    r[0] = 1;
    r[1] = echo;
    r[2] = status;
    std::size_t at = 3;
    for (std::uint8_t b : data) r[at++] = b;
    return r;
}

// Bytes from..from+n-1 of a report, for comparing payloads.
inline std::vector<std::uint8_t> bytes(const link::Report& r, std::size_t from, std::size_t n) {
    return std::vector<std::uint8_t>(r.begin() + static_cast<long>(from),
                                     r.begin() + static_cast<long>(from + n));
}

// ---------------------------------------------------------------------------
// Tables of card exports, in a namespace of their own so that their short
// names stay out of the way of other tests.
namespace card_table {

constexpr std::uint8_t kLoginCommand = 0x7A;
constexpr std::uint8_t kSoundCommand = 0x6F;
constexpr std::uint8_t kUnwritten = 0x5A;  // caller's bytes the export must not touch
constexpr std::size_t kBufferSize = 16;
constexpr const char* kClockWarning =
    "电脑时钟有误需要重新设置!\r\n确保电脑的时间必须与实际时间相符\r\n";

// The PC time of the frame tables: 2021-03-04 05:06:07 UTC, 0x60406ABF
// seconds, 0x019AAC72 minutes.
constexpr std::time_t kIssueTime = 1614834367;

// The card login an export makes, and what the export gives when the
// encoder goes away after the first connect (it answers that connect's
// login, then is gone).
struct LoginStep {
    bool made;                   // a login goes out before the export's command
    std::int32_t resultWhenLost;
    bool loginSentWhenLost;      // the login went out before the encoder was missed

    static const LoginStep None;
    static const LoginStep First;
    static const LoginStep AfterConnect;
    static const LoginStep AfterConnectAny2;
};
//                                                made   lost: result  login sent
// No card login: a lost encoder is never reached (no row).
inline constexpr LoginStep LoginStep::None{false, 0, false};
// Log in (which connects), then connect: the export's own connect finds nothing.
inline constexpr LoginStep LoginStep::First{true, 1, true};
// Connect, then log in: the login's own connect finds nothing, its 1 passed on.
inline constexpr LoginStep LoginStep::AfterConnect{true, 1, false};
// Connect, then log in: every failed login gives 2.
inline constexpr LoginStep LoginStep::AfterConnectAny2{true, 2, false};

// What follows a success (a sound pattern) and a status 5 (the clock question).
constexpr int kNoSound = -1;
enum class ClockQuestion { NotAsked, OnStatus5 };
enum class ReplyCheck { EchoFirst, StatusFirst };

// Which reply bytes land in the caller's buffer, in buffer order: as bytes,
// or as two upper-case hex characters each (the text twins).
struct Copy {
    std::vector<int> replyBytes;
    bool asText = false;
};

// One card export as the tables describe it. The buffer handed to `call` has
// kBufferSize bytes: `input`, then kUnwritten.
struct CardExport {
    const char* name;
    std::function<std::int32_t(std::uint8_t*)> call;
    std::uint8_t command;
    LoginStep login;
    ReplyCheck check;
    std::vector<std::uint8_t> input;
    Copy copy;
    std::map<int, std::uint8_t> sets;  // command bytes the export writes (at kIssueTime)
    int sound;                         // pattern requested after success, or kNoSound
    ClockQuestion clockQuestion;
};

inline void PrintTo(const CardExport& e, std::ostream* os) { *os << e.name; }

inline std::vector<std::uint8_t> bufferBefore(const CardExport& e) {
    std::vector<std::uint8_t> buffer(kBufferSize, kUnwritten);
    std::copy(e.input.begin(), e.input.end(), buffer.begin());
    return buffer;
}

// The buffer once `answered` has been copied into it.
inline std::vector<std::uint8_t> bufferAfter(const CardExport& e, const link::Report& answered) {
    std::vector<std::uint8_t> buffer = bufferBefore(e);
    for (std::size_t i = 0; i < e.copy.replyBytes.size(); ++i) {
        const std::uint8_t value = answered[static_cast<std::size_t>(e.copy.replyBytes[i])];
        if (e.copy.asText) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", value);
            buffer[2 * i] = static_cast<std::uint8_t>(two[0]);
            buffer[2 * i + 1] = static_cast<std::uint8_t>(two[1]);
        } else {
            buffer[i] = value;
        }
    }
    return buffer;
}

// Command codes an encoder received, in order.
inline std::vector<std::uint8_t> commandsSent(const FakeDevice& device) {
    std::vector<std::uint8_t> codes;
    for (const link::Report& r : device.written) codes.push_back(r[1]);
    return codes;
}

// The ways an encoder can answer the export's own command, with the result
// that each reply check makes of it.
enum class Answer { Done, Refused, ClockRefused, WrongEcho, WrongEchoRefused, WrongEchoClockRefused, Missed };

struct AnswerCase {
    const char* name;
    Answer answer;
    std::int32_t echoFirst;
    std::int32_t statusFirst;
};

inline void PrintTo(const AnswerCase& a, std::ostream* os) { *os << a.name; }

inline const std::vector<AnswerCase>& answerCases() {
    static const std::vector<AnswerCase> cases{
        {"Done", Answer::Done, 0, 0},
        {"Refused3", Answer::Refused, 5, 5},
        {"Refused5", Answer::ClockRefused, 7, 7},
        {"WrongEcho", Answer::WrongEcho, 2, 2},
        {"WrongEchoRefused3", Answer::WrongEchoRefused, 2, 5},
        {"WrongEchoRefused5", Answer::WrongEchoClockRefused, 2, 7},
        {"Missed", Answer::Missed, 2, 257},
    };
    return cases;
}

// Distinct data bytes in reply bytes 3..10, so that order and reach show.
constexpr std::initializer_list<std::uint8_t> kReplyData = {0x13, 0x24, 0x35, 0x46,
                                                             0x57, 0x68, 0x79, 0x8A};

inline link::Report answerReply(Answer answer, std::uint8_t command) {
    const auto other = static_cast<std::uint8_t>(command ^ 0x80);
    switch (answer) {
        case Answer::Done: return reply(command, 0, kReplyData);
        case Answer::Refused: return reply(command, 3, kReplyData);
        case Answer::ClockRefused: return reply(command, 5, kReplyData);
        case Answer::WrongEcho: return reply(other, 0, kReplyData);
        case Answer::WrongEchoRefused: return reply(other, 3, kReplyData);
        case Answer::WrongEchoClockRefused: return reply(other, 5, kReplyData);
        case Answer::Missed: break;
    }
    link::Report missed;
    missed.fill(0xFF);
    return missed;
}

// The fake encoder, the PC clock at kIssueTime in UTC+8 and a host that
// records the clock question.
class CardExportFixture {
protected:
    CardExportFixture() { zone.freezeAt(kIssueTime); }

    std::vector<std::uint8_t> loginCode() const {
        const settings::LoginCode code = settings::cardLoginCode().value();
        return std::vector<std::uint8_t>(code.begin(), code.end());
    }

    // The export answered as `a` says: result, buffer, exchanges, sound and
    // clock question.
    void expectAnswer(const CardExport& e, const AnswerCase& a) {
        if (e.login.made) encoder.script.push_back(reply(kLoginCommand, 0));
        const link::Report answered = answerReply(a.answer, e.command);
        if (a.answer == Answer::Missed) {
            encoder.model.silent = true;  // after the scripted login
        } else {
            encoder.script.push_back(answered);
        }

        std::vector<std::uint8_t> buffer = bufferBefore(e);
        EXPECT_EQ(e.call(buffer.data()), e.check == ReplyCheck::EchoFirst ? a.echoFirst : a.statusFirst);
        EXPECT_EQ(buffer, bufferAfter(e, answered)) << "the buffer";

        const bool sounds = a.answer == Answer::Done && e.sound != kNoSound;
        std::vector<std::uint8_t> exchanges;
        if (e.login.made) exchanges.push_back(kLoginCommand);
        exchanges.push_back(e.command);
        if (sounds) exchanges.push_back(kSoundCommand);
        EXPECT_EQ(commandsSent(encoder), exchanges) << "the commands sent";
        EXPECT_EQ(encoder.model.sounds,
                  sounds ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(e.sound)}
                         : std::vector<std::uint8_t>{})
            << "the sounds";

        // Status 5 asks whatever the echo.
        const bool asks =
            (a.answer == Answer::ClockRefused || a.answer == Answer::WrongEchoClockRefused) &&
            e.clockQuestion == ClockQuestion::OnStatus5;
        ASSERT_EQ(questions.asked.size(), asks ? 1u : 0u) << "clock questions";
        for (const QuestionRecorder::Asked& q : questions.asked) {
            EXPECT_EQ(q.caption, "");
            EXPECT_EQ(q.text, kClockWarning);
        }
    }

    // The frames sent, byte for byte: payload bytes the export does not set
    // go out as the previous command left them.
    void expectFrames(const CardExport& e) {
        link::Report& commandBuffer = link::ReaderLink::instance().command();
        for (std::size_t i = 0; i < commandBuffer.size(); ++i) commandBuffer[i] = static_cast<std::uint8_t>(0xC0 + i);
        link::Report expected = commandBuffer;

        if (e.login.made) encoder.script.push_back(reply(kLoginCommand, 0));
        encoder.script.push_back(reply(e.command, 0, kReplyData));
        std::vector<std::uint8_t> buffer = bufferBefore(e);
        EXPECT_EQ(e.call(buffer.data()), 0);

        std::size_t at = 0;
        if (e.login.made) {
            expected[0] = 1;
            expected[1] = kLoginCommand;
            const std::vector<std::uint8_t> code = loginCode();
            std::copy(code.begin(), code.end(), expected.begin() + 2);
            expected[6] = 0x40;
            ASSERT_GT(encoder.written.size(), at);
            EXPECT_EQ(encoder.written[at++], expected) << "the login";
        }
        expected[0] = 1;
        expected[1] = e.command;
        for (const auto& [index, value] : e.sets) expected[static_cast<std::size_t>(index)] = value;
        ASSERT_GT(encoder.written.size(), at);
        EXPECT_EQ(encoder.written[at++], expected) << "the export's command";
        if (e.sound != kNoSound) {
            expected[1] = kSoundCommand;
            expected[2] = static_cast<std::uint8_t>(e.sound);
            ASSERT_GT(encoder.written.size(), at);
            EXPECT_EQ(encoder.written[at++], expected) << "the sound request";
        }
        EXPECT_EQ(encoder.written.size(), at);
    }

    TimeZoneScope zone{kUtcPlus8};
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    QuestionRecorder questions{scope.hid};
};

// Ways the export can fail to reach the card: no encoder, a refused login,
// and an encoder that goes away between the two connects of a login export.
enum class Reach { NoEncoder, LoginRefused, LoginLost };

struct ReachCase {
    CardExport card;
    Reach reach;
};

inline void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.card.name; }

inline std::string reachName(const ReachCase& c) {
    static const std::map<Reach, std::string> names{
        {Reach::NoEncoder, "NoEncoder"}, {Reach::LoginRefused, "LoginRefused"}, {Reach::LoginLost, "LoginLost"}};
    return std::string(c.card.name) + "_" + names.at(c.reach);
}

inline std::vector<ReachCase> reachCases(const std::vector<CardExport>& exports) {
    std::vector<ReachCase> cases;
    for (const CardExport& e : exports) {
        cases.push_back({e, Reach::NoEncoder});
        if (!e.login.made) continue;
        cases.push_back({e, Reach::LoginRefused});
        cases.push_back({e, Reach::LoginLost});
    }
    return cases;
}

// Result and commands sent when the card is not reached; the buffer is never
// touched and nothing is sounded.
inline void expectUnreached(FakeDevice& encoder, const ReachCase& c) {
    std::int32_t result = 0;
    std::vector<std::uint8_t> sent;
    switch (c.reach) {
        case Reach::NoEncoder:
            encoder.plugged = false;
            result = 1;
            break;
        case Reach::LoginRefused:
            encoder.script.push_back(reply(kLoginCommand, 6));  // never passed on as 8
            result = 2;
            sent = {kLoginCommand};
            break;
        case Reach::LoginLost:
            encoder.script.push_back(reply(kLoginCommand, 0));
            encoder.unplugAfterConnects = 1;
            result = c.card.login.resultWhenLost;
            if (c.card.login.loginSentWhenLost) sent = {kLoginCommand};
            break;
    }
    std::vector<std::uint8_t> buffer = bufferBefore(c.card);
    EXPECT_EQ(c.card.call(buffer.data()), result);
    EXPECT_EQ(commandsSent(encoder), sent);
    EXPECT_EQ(buffer, bufferBefore(c.card)) << "the buffer";
    EXPECT_TRUE(encoder.model.sounds.empty());
}

}  // namespace card_table
}  // namespace norvik::test

// The three table suites of a family of card exports: every row against each
// answer of the encoder, the frames each row sends, and each way the encoder
// is not reached.
#define NORVIK_CARD_EXPORT_SUITES(Family, answerRows, frameRows, reachRows)                                  \
    class Family##Answers : public CardExportFixture,                                                        \
                            public ::testing::TestWithParam<std::tuple<CardExport, AnswerCase>> {};          \
    TEST_P(Family##Answers, ResultBufferSoundAndQuestion) {                                                  \
        expectAnswer(std::get<0>(GetParam()), std::get<1>(GetParam()));                                      \
    }                                                                                                        \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Family, Family##Answers, ::testing::Combine(::testing::ValuesIn(answerRows), ::testing::ValuesIn(answerCases())), \
        [](const auto& row) {                                                                                \
            return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;             \
        });                                                                                                  \
    class Family##Frames : public CardExportFixture, public ::testing::TestWithParam<CardExport> {};          \
    TEST_P(Family##Frames, SendsItsBytesAndCarriesTheRest) { expectFrames(GetParam()); }                     \
    INSTANTIATE_TEST_SUITE_P(Family, Family##Frames, ::testing::ValuesIn(frameRows),                         \
                             [](const auto& row) { return std::string(row.param.name); });                   \
    class Family##Reach : public CardExportFixture, public ::testing::TestWithParam<ReachCase> {};           \
    TEST_P(Family##Reach, LeavesTheBufferAlone) { expectUnreached(encoder, GetParam()); }                    \
    INSTANTIATE_TEST_SUITE_P(Family, Family##Reach, ::testing::ValuesIn(reachCases(reachRows)),              \
                             [](const auto& row) { return reachName(row.param); })
