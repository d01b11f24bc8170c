// Late replies: a reply to an earlier, timed-out command that arrives while
// a later export waits. The exports whose check does not compare the echo
// set it aside and wait on for their own reply; the others keep judging the
// first reply that comes, as they always did.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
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
constexpr std::size_t kBufferSize = 17;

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
    Bytes buffer(kBufferSize, 0);
    EXPECT_EQ(e.call(buffer.data()), e.ownResult);
    EXPECT_EQ(prefix(buffer), Bytes(e.copied, kOwnData));
    EXPECT_EQ(scope.hid.cancels, 0);
}

TEST_P(SetAside, OnlyALateReplyIsAMissedReply) {
    const UncheckedEcho& e = GetParam();
    strayAhead();
    encoder.model.silent = true;
    Bytes buffer(kBufferSize, 0);
    EXPECT_EQ(e.call(buffer.data()), e.missedResult);
    EXPECT_EQ(prefix(buffer), Bytes(e.copied, 0xFF));
    EXPECT_EQ(scope.hid.cancels, 1) << "the wait ran out";
    EXPECT_LE(scope.hid.lastWaitMs, link::kReplyWaitMs) << "the deadline is not pushed back";
}

INSTANTIATE_TEST_SUITE_P(Exports, SetAside, ::testing::ValuesIn(uncheckedEchoExports()),
                         [](const auto& param) { return std::string(param.param.name); });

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
