// The trace export: every report in both directions, with the card-login
// code masked wherever the command buffer still carries it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "link/trace.h"
#include "support/environment.h"

using namespace norvik;
using namespace norvik::test;

namespace {

constexpr const char* kCodeText = "5A17C0DE";
const link::TraceCode kCode{0x5A, 0x17, 0xC0, 0xDE};
constexpr std::uint8_t kLogin = 0x7A;

struct Traced {
    std::int32_t direction;
    Report report;
};
std::vector<Traced> traced;

void NORVIK_CALL collect(std::int32_t direction, const std::uint8_t* report20) {
    Traced entry{direction, {}};
    std::copy(report20, report20 + entry.report.size(), entry.report.begin());
    traced.push_back(entry);
}

bool carriesCodeByte(const Report& report) {
    for (std::size_t i = 0; i < kCode.size(); ++i)
        if (report[2 + i] == kCode[i]) return true;
    return false;
}

class TraceTest : public ::testing::Test {
protected:
    TraceTest() {
        setEnvironment("NORVIK_CARD_LOGIN_CODE", kCodeText);
        encoder.model.loginCode = kCode;
        sim::Wristband band;
        band.uid = {0x00, 0xA1, 0xC3, 0x0D};
        band.key = {0x11, 0x22, 0x33, 0x44};
        encoder.model.place(band);
        traced.clear();
        SetTraceHandler(collect);
    }
    ~TraceTest() override {
        SetTraceHandler(nullptr);
        unsetEnvironment("NORVIK_CARD_LOGIN_CODE");
    }

    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
};

// ReadKey sends its own command with no payload: bytes 2..5 still hold the
// code from the login, and the encoder does receive them.
TEST_F(TraceTest, CodeIsMaskedInTheLoginAndInTheCommandsThatStillCarryIt) {
    std::uint8_t key[4] = {};
    ASSERT_EQ(ReadKey(key), 0);
    ASSERT_EQ(encoder.written.size(), 2u);
    EXPECT_TRUE(carriesCodeByte(encoder.written[1])) << "the fixture must send the code on";

    ASSERT_EQ(traced.size(), 4u);
    EXPECT_EQ(traced[0].direction, NORVIK_TRACE_SENT);
    EXPECT_EQ(traced[1].direction, NORVIK_TRACE_RECEIVED);
    EXPECT_EQ(traced[0].report[1], kLogin);
    for (std::size_t i = 2; i <= 5; ++i) EXPECT_EQ(traced[0].report[i], 0) << "login byte " << i;
    EXPECT_EQ(traced[0].report[6], 0x40);  // the rest of the frame shows as sent
    for (const Traced& entry : traced) EXPECT_FALSE(carriesCodeByte(entry.report));
    // Received reports are shown as they came.
    EXPECT_EQ(traced[3].report[3], 0x11);
}

TEST_F(TraceTest, BytesALaterCommandSetsItselfAreShown) {
    std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
    ASSERT_EQ(SetCard(uid), 0);
    // login, issue, sound: the issue's payload is its own.
    ASSERT_GE(traced.size(), 4u);
    const Report& issue = traced[2].report;
    EXPECT_EQ(issue[1], 0x91);
    EXPECT_EQ(issue[2], 1);
    EXPECT_EQ(issue[3], 0x0D);
    EXPECT_EQ(issue[6], 0x00);
}

TEST_F(TraceTest, NoHandlerNoTraceAndTheExportsWorkAsBefore) {
    SetTraceHandler(nullptr);
    std::uint8_t uid[4] = {};
    EXPECT_EQ(ReadRFID(uid), 0);
    EXPECT_TRUE(traced.empty());
}

TEST(TraceMask, OnlyBytesEqualToTheCodeAreMasked) {
    Report report{};
    report[1] = 0x6E;
    report[2] = 0x0C;            // the block number the command set
    report[3] = kCode[1];        // left from the login
    report[4] = kCode[2];
    report[5] = 0x99;
    report[6] = kCode[3];        // beyond bytes 2..5: not the code's place
    const Report shown = link::maskedForTrace(report, kCode);
    EXPECT_EQ(shown[2], 0x0C);
    EXPECT_EQ(shown[3], 0);
    EXPECT_EQ(shown[4], 0);
    EXPECT_EQ(shown[5], 0x99);
    EXPECT_EQ(shown[6], kCode[3]);
}

}  // namespace
