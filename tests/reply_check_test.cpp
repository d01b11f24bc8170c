// The reply checks against the result-code table, missed replies included.
#include <gtest/gtest.h>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "course/reply_check.h"
#include "support/reports.h"

using namespace norvik;
using namespace norvik::test;
using course::Check;

namespace {

constexpr std::uint8_t kCommand = 0x64;
constexpr std::uint8_t kOtherEcho = 0x2D;
constexpr std::uint8_t kMissed = 0xFF;

struct CheckCase {
    Check check;
    std::uint8_t echo;
    std::uint8_t status;
    std::int32_t expected;
};

class ReplyCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ReplyCheckTable, GivesTheResultCode) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(course::checkReply(c.check, reply(c.echo, c.status), kCommand), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllChecks, ReplyCheckTable,
    ::testing::Values(
        // echo-first: the echo decides before the status
        CheckCase{Check::EchoFirst, kCommand, 0, 0}, CheckCase{Check::EchoFirst, kCommand, 1, 3},
        CheckCase{Check::EchoFirst, kCommand, 5, 7}, CheckCase{Check::EchoFirst, kOtherEcho, 0, 2},
        CheckCase{Check::EchoFirst, kOtherEcho, 3, 2}, CheckCase{Check::EchoFirst, kMissed, kMissed, 2},
        // status-first: a refusal wins over a wrong echo
        CheckCase{Check::StatusFirst, kCommand, 0, 0}, CheckCase{Check::StatusFirst, kCommand, 6, 8},
        CheckCase{Check::StatusFirst, kOtherEcho, 0, 2}, CheckCase{Check::StatusFirst, kOtherEcho, 3, 5},
        CheckCase{Check::StatusFirst, kMissed, kMissed, 257},
        // strict: any fault is 2
        CheckCase{Check::Strict, kCommand, 0, 0}, CheckCase{Check::Strict, kCommand, 9, 2},
        CheckCase{Check::Strict, kOtherEcho, 0, 2}, CheckCase{Check::Strict, kMissed, kMissed, 2},
        // status-only: the echo is never compared
        CheckCase{Check::StatusOnly, kOtherEcho, 0, 0}, CheckCase{Check::StatusOnly, kOtherEcho, 4, 6},
        CheckCase{Check::StatusOnly, kMissed, kMissed, 257},
        // raw status: the byte itself
        CheckCase{Check::RawStatus, kOtherEcho, 0, 0}, CheckCase{Check::RawStatus, kCommand, 42, 42},
        CheckCase{Check::RawStatus, kMissed, kMissed, 255},
        // none: 0 once the exchange ran
        CheckCase{Check::None, kOtherEcho, 9, 0}, CheckCase{Check::None, kMissed, kMissed, 0}));

// Each check as an export applies it to a reply that never came.
TEST(MissedReply, EachCheckThroughAnExport) {
    FakeHidScope scope;
    scope.hid.attach(0).model.silent = true;
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(WRITE_HWEEPROM(1, 2), 2);        // echo-first
    EXPECT_EQ(EraseFlashPage(0x100), 2);       // strict
    EXPECT_EQ(READ_HWEEPROM(1, buffer), 257);  // status-only
    EXPECT_EQ(RDSound(8), 255);                // raw status
    EXPECT_EQ(GetReaderVersion(buffer), 0);    // none
    EXPECT_EQ(LoginCard(buffer), 2);           // strict, never more
}

}  // namespace
