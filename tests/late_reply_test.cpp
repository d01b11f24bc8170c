// Late replies: a reply to an earlier, timed-out command that arrives while
// a later export waits. Up to the settling time after the missed wait, the
// next exchange throws it away before it sends; later than that, the exports
// whose check does not compare the echo set it aside and wait on for their
// own reply, and the others judge the first reply that comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "support/reports.h"

using namespace norvik;
using namespace norvik::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t kStrayData = 0xEE;  // in every data byte of the late reply
constexpr std::uint8_t kOwnData = 0x31;    // in every data byte of the export's own reply
constexpr std::uint8_t kOwnStatus = 3;
constexpr std::size_t kReplyBufferSize = 17;

link::Report filledReply(std::uint8_t echo, std::uint8_t status, std::uint8_t data) {
    link::Report r = reply(echo, status);
    for (std::size_t i = 3; i < r.size(); ++i) r[i] = data;
    return r;
}

// An export whose check does not compare the echo.
struct UncheckedEcho {
    const char* name;
    std::function<std::int32_t(std::uint8_t*)> call;
    std::uint8_t command;
    std::size_t copied;        // leading buffer bytes taken from the reply data
    std::int32_t ownResult;    // for its own reply with status kOwnStatus
    std::int32_t missedResult;
};

void PrintTo(const UncheckedEcho& e, std::ostream* os) { *os << e.name; }

std::vector<UncheckedEcho> uncheckedEchoExports() {
    return {
        {"READ_HWEEPROM", [](std::uint8_t* b) { return READ_HWEEPROM(7, b); }, 0x57, 2, 5, 257},
        {"GetOptSpeed", [](std::uint8_t* b) { return GetOptSpeed(b); }, 0x57, 2, 3, 255},
        {"SetOptSpeed", [](std::uint8_t* b) { return SetOptSpeed(b); }, 0x58, 0, 3, 255},
        {"RDSound", [](std::uint8_t*) { return RDSound(2); }, 0x6F, 0, 3, 255},
        {"pbGetRTC", [](std::uint8_t* b) { return pbGetRTC(reinterpret_cast<char*>(b)); }, 0xC8, 0, 3, 255},
        {"GetReaderVersion", [](std::uint8_t* b) { return GetReaderVersion(b); }, 0x56, 9, 0, 0},
        {"GetReaderVersion_Ext", [](std::uint8_t* b) { return GetReaderVersion_Ext(b); }, 0x56, 17, 0, 0},
    };
}

class LateReplyTest : public ::testing::Test {
protected:
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
};

class SetAside : public LateReplyTest, public ::testing::WithParamInterface<UncheckedEcho> {
protected:
    // A late reply (echo 0xB5, a flash read) arrives ahead of the export's own.
    void strayAhead() { encoder.strays.push_back(filledReply(0xB5, 0, kStrayData)); }

    Bytes prefix(const Bytes& buffer) const {
        return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(GetParam().copied));
    }
};

TEST_P(SetAside, TakesItsOwnReplyAfterALateOne) {
    const UncheckedEcho& e = GetParam();
    strayAhead();
    encoder.script.push_back(filledReply(e.command, kOwnStatus, kOwnData));
    Bytes buffer(kReplyBufferSize, 0);
    EXPECT_EQ(e.call(buffer.data()), e.ownResult);
    EXPECT_EQ(prefix(buffer), Bytes(e.copied, kOwnData));
    EXPECT_EQ(scope.hid.cancels, 0);
}

TEST_P(SetAside, OnlyALateReplyIsAMissedReply) {
    const UncheckedEcho& e = GetParam();
    strayAhead();
    encoder.model.silent = true;
    Bytes buffer(kReplyBufferSize, 0);
    EXPECT_EQ(e.call(buffer.data()), e.missedResult);
    EXPECT_EQ(prefix(buffer), Bytes(e.copied, 0xFF));
    EXPECT_EQ(scope.hid.cancels, 1) << "the wait ran out";
    EXPECT_LE(scope.hid.lastWaitMs, link::kReplyWaitMs) << "the deadline is not pushed back";
}

INSTANTIATE_TEST_SUITE_P(Exports, SetAside, ::testing::ValuesIn(uncheckedEchoExports()),
                         [](const auto& param) { return std::string(param.param.name); });

// An export of the late-reply table: its command's reply comes late; a card
// login before it is answered at once.
struct LateExport {
    const char* name;
    std::function<std::int32_t(std::uint8_t*)> call;
    std::uint8_t command;
    bool login;
};

void PrintTo(const LateExport& e, std::ostream* os) { *os << e.name; }

std::vector<LateExport> lateExports() {
    const auto text = [](auto export_) {
        return [export_](std::uint8_t* b) { return export_(reinterpret_cast<char*>(b)); };
    };
    return {
        {"FastReadRFID", FastReadRFID, 0x29, false},
        {"ReadRFID", ReadRFID, 0x64, true},
        {"GetLocker", GetLocker, 0x6E, true},
        {"GetFlashData", [](std::uint8_t* b) { return GetFlashData(0x2A00, b); }, 0xB5, false},
        {"GetOptSpeed", GetOptSpeed, 0x57, false},
        {"READ_HWEEPROM", [](std::uint8_t* b) { return READ_HWEEPROM(7, b); }, 0x57, false},
        {"GetReaderVersion", GetReaderVersion, 0x56, false},
        {"GetReaderVersion_Ext", GetReaderVersion_Ext, 0x56, false},
        {"RDSound", [](std::uint8_t*) { return RDSound(2); }, 0x6F, false},
        {"pbGetRTC", text(pbGetRTC), 0xC8, false},
    };
}

// The reply delays that are never taken by a later exchange: from the end of
// the 2000 ms wait to the end of the settling time after it.
const int kLateDelays[] = {link::kReplyWaitMs, link::kReplyWaitMs + 1,
                           link::kReplyWaitMs + link::kLateReplySettleMs / 2,
                           link::kReplyWaitMs + link::kLateReplySettleMs};

struct Outcome {
    std::int32_t result;
    Bytes buffer;
    bool operator==(const Outcome& other) const { return result == other.result && buffer == other.buffer; }
};

void PrintTo(const Outcome& r, std::ostream* os) {
    *os << "result " << r.result << ", buffer " << ::testing::PrintToString(r.buffer);
}

// The late reply: status 3 and data 0xA1, so that taking it shows in the
// result or in the buffer; the next export's own reply: status 0, data 0xB2.
const link::Report kLateOne = filledReply(0, 3, 0xA1);
const link::Report kOwnOne = filledReply(0, 0, 0xB2);

link::Report answerTo(std::uint8_t command, link::Report r) {
    r[1] = command;
    return r;
}

void expectAnswer(FakeDevice& encoder, const LateExport& e, const std::optional<link::Report>& answer) {
    if (e.login) encoder.script.push_back(reply(0x7A, 0));
    if (answer) {
        encoder.script.push_back(answerTo(e.command, *answer));
    } else {
        encoder.model.silent = true;  // after the scripted login
    }
}

Outcome callOnce(const LateExport& e) {
    Bytes buffer(kReplyBufferSize, 0);
    const std::int32_t result = e.call(buffer.data());
    return {result, buffer};
}

// What the export makes of one answer (none: a missed reply), alone.
Outcome alone(const LateExport& e, const std::optional<link::Report>& answer) {
    FakeHidScope scope;
    expectAnswer(scope.hid.attach(0), e, answer);
    return callOnce(e);
}

class LateReplyTable : public ::testing::TestWithParam<std::tuple<LateExport, int>> {};

// An encoder that answers every command d ms late (as the simulator's
// "delay d"): each export misses its reply, and the next one, whose own
// reply is as late, must miss too instead of taking the earlier one, which
// comes d - 2000 ms into its wait. Once the encoder answers in time again,
// the export gets its own reply.
TEST_P(LateReplyTable, IsNeverTakenByTheNextExport) {
    const auto& [e, delayMs] = GetParam();
    const Outcome late = alone(e, kLateOne);
    const Outcome missed = alone(e, std::nullopt);
    const Outcome own = alone(e, kOwnOne);

    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    encoder.replyDelayMs = delayMs;
    encoder.delayedCommand = e.command;
    expectAnswer(encoder, e, kLateOne);
    // At the end of the wait exactly, the reply is still its own export's.
    const bool inTime = delayMs <= link::kReplyWaitMs;
    EXPECT_EQ(callOnce(e), inTime ? late : missed);

    expectAnswer(encoder, e, kOwnOne);
    EXPECT_EQ(callOnce(e), inTime ? own : missed) << "the late reply was taken";

    encoder.replyDelayMs = 0;
    expectAnswer(encoder, e, kOwnOne);
    EXPECT_EQ(callOnce(e), own);
}

INSTANTIATE_TEST_SUITE_P(Exports, LateReplyTable,
                         ::testing::Combine(::testing::ValuesIn(lateExports()), ::testing::ValuesIn(kLateDelays)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "ms";
                         });

// What remains: a reply later than the settling time, which arrives while a
// later exchange of the same command waits, is taken for its reply.
TEST(LateReplyRemains, LaterThanTheSettlingTimeItIsTakenByTheSameCommand) {
    const LateExport e = lateExports().front();
    const Outcome late = alone(e, kLateOne);
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    encoder.replyDelayMs = link::kReplyWaitMs + link::kLateReplySettleMs + 1;
    encoder.delayedCommand = e.command;
    expectAnswer(encoder, e, kLateOne);
    callOnce(e);
    encoder.replyDelayMs = 1000;  // its own reply comes after the late one
    expectAnswer(encoder, e, kOwnOne);
    EXPECT_EQ(callOnce(e), late);
}

// The settling costs nothing without a missed reply, and after one only
// what is left of the settling time; any export on any thread pays it.
TEST_F(LateReplyTest, SettlingIsPaidOnlyAfterAMissedReplyByAnyExportOnAnyThread) {
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D}));
    std::uint8_t buffer[16] = {};
    ASSERT_EQ(FastReadRFID(buffer), 0);
    ASSERT_EQ(FastReadRFID(buffer), 0);
    EXPECT_EQ(scope.hid.waits, (std::vector<int>{link::kReplyWaitMs, link::kReplyWaitMs}));

    // A flash read misses; its reply comes 2300 ms after the command, while
    // the next export settles.
    encoder.replyDelayMs = link::kReplyWaitMs + 300;
    EXPECT_EQ(GetFlashData(0, buffer), 2);
    encoder.replyDelayMs = 0;
    scope.hid.advance(100);  // the host's pause
    scope.hid.waits.clear();
    std::thread other([] {
        std::uint8_t uid[4] = {};
        EXPECT_EQ(FastReadRFID(uid), 0);  // not the flash reply's wrong echo
        EXPECT_EQ(Bytes(uid, uid + 4), (Bytes{0x00, 0xA1, 0xC3, 0x0D}));
    });
    other.join();
    // What was left of the settling time (the flash reply came 200 ms into
    // it), the rest of it, then the export's own wait.
    EXPECT_EQ(scope.hid.waits, (std::vector<int>{link::kLateReplySettleMs - 100, link::kLateReplySettleMs - 300,
                                                 link::kReplyWaitMs}));
    EXPECT_EQ(link::ReaderLink::instance().exchangeReport().discarded, 1);
}

// The measured faults: a timed-out command's reply arrives during the next
// export, which used to return 0 with the other command's data.
TEST_F(LateReplyTest, ReplyOfATimedOutCommandIsNotTakenByTheNext) {
    std::uint8_t flash[16] = {};
    encoder.model.silent = true;
    EXPECT_EQ(GetFlashData(0, flash), 2);

    encoder.model.silent = false;
    encoder.strays.push_back(filledReply(0xB5, 0, kStrayData));
    encoder.model.words[0x0123] = 0xBEEF;
    std::uint8_t word[2] = {};
    EXPECT_EQ(READ_HWEEPROM(0x0123, word), 0);
    EXPECT_EQ(Bytes(word, word + 2), (Bytes{0xBE, 0xEF}));

    encoder.strays.push_back(filledReply(0x6F, 0, kStrayData));  // a sound request's late reply
    std::uint8_t version[9] = {};
    EXPECT_EQ(GetReaderVersion(version), 0);
    EXPECT_EQ(Bytes(version, version + 9),
              Bytes(encoder.model.identity.begin(), encoder.model.identity.begin() + 9));
}

// Exports whose check compares the echo judge the first reply, late or not,
// exactly as before: 2 under echo-first and strict, the status under
// status-first.
TEST_F(LateReplyTest, EchoComparingExportsJudgeTheFirstReply) {
    std::uint8_t buffer[16] = {};
    encoder.strays.push_back(filledReply(0xB5, 0, kStrayData));
    EXPECT_EQ(FastReadRFID(buffer), 2);  // echo-first
    encoder.strays.push_back(filledReply(0x57, 0, kStrayData));
    EXPECT_EQ(GetFlashData(0, buffer), 2);  // strict
    EXPECT_EQ(Bytes(buffer, buffer + 16), Bytes(16, kStrayData));
    encoder.strays.push_back(filledReply(0xB5, kOwnStatus, kStrayData));
    EXPECT_EQ(ClearFitCard(), kOwnStatus + 2);  // status-first
}

}  // namespace
