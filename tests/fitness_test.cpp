// Fitness wristbands: issued with a number the front desk chooses, read for
// the inner code of the locker taken, cleared; none logs in to the card.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "support/reports.h"

using namespace norvik;
using namespace norvik::test;
using namespace norvik::test::card_table;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t kIssueFitness = 0x96;
constexpr std::uint8_t kReadFitness = 0x98;

const std::vector<CardExport>& fitness() {
    static const std::vector<CardExport> rows{
        {"GetFitCard", [](std::uint8_t* b) { return GetFitCard(b); }, kReadFitness, LoginStep::None,
         ReplyCheck::EchoFirst, {}, {{6, 5, 4, 3}}, {}, kNoSound, ClockQuestion::NotAsked},
        // The issue payload of a guest issue; no sound on success.
        {"SetFitCard", [](std::uint8_t* b) { return SetFitCard(b); }, kIssueFitness, LoginStep::None,
         ReplyCheck::StatusFirst, {0x00, 0xA1, 0xC3, 0x0D}, {{6, 5, 4, 3}},
         {{2, 1}, {3, 0x0D}, {4, 0xC3}, {5, 0xA1}, {6, 0x00}, {7, 0x60}, {8, 0x40}, {9, 0x6A}, {10, 0xBF}}, kNoSound,
         ClockQuestion::OnStatus5},
        {"ClearFitCard", [](std::uint8_t*) { return ClearFitCard(); }, 0x97, LoginStep::None,
         ReplyCheck::StatusFirst, {}, {},
         {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}}, kNoSound, ClockQuestion::NotAsked},
    };
    return rows;
}

NORVIK_CARD_EXPORT_SUITES(Fitness, fitness(), fitness(), fitness());

class FitnessTest : public CardExportFixture, public ::testing::Test {};

TEST_F(FitnessTest, WrongEchoWithStatus6IsTwoForTheReadAndEightForIssueAndClear) {
    std::uint8_t num[4] = {};
    encoder.script = {reply(0x00, 6), reply(0x00, 6), reply(0x00, 6)};
    EXPECT_EQ(GetFitCard(num), 2);
    EXPECT_EQ(SetFitCard(num), 8);
    EXPECT_EQ(ClearFitCard(), 8);
    EXPECT_TRUE(questions.asked.empty());
}

// The encoder's rules for fitness wristbands, through the exports, with the
// PC clock running.
class FitnessWristbandRules : public ::testing::Test {
protected:
    FitnessWristbandRules() { encoder.model.place(sim::Wristband::of(sim::WristbandKind::Fitness, kUid)); }

    static constexpr sim::Word4 kUid{0x00, 0xA1, 0xC3, 0x0D};
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    QuestionRecorder questions{scope.hid};
};

TEST_F(FitnessWristbandRules, IssueReadAndClear) {
    std::uint8_t num[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(SetFitCard(num), 0);
    EXPECT_EQ(Bytes(num, num + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_TRUE(encoder.model.card->issued);

    encoder.model.card->fitnessLocker = {0x00, 0x00, 0x01, 0x2C};  // the guest took a locker
    std::uint8_t inner[4] = {};
    EXPECT_EQ(GetFitCard(inner), 0);
    EXPECT_EQ(Bytes(inner, inner + 4), (Bytes{0x00, 0x00, 0x01, 0x2C}));

    // Passed back unchanged, the number reaches the encoder in the order the
    // read received it (reply bytes 3..6 were 2C 01 00 00).
    EXPECT_EQ(SetFitCard(inner), 0);
    EXPECT_EQ(bytes(encoder.written.back(), 3, 4), (Bytes{0x2C, 0x01, 0x00, 0x00}));

    EXPECT_EQ(ClearFitCard(), 0);
    EXPECT_FALSE(encoder.model.card->issued);
    EXPECT_EQ(GetFitCard(inner), 0);
    EXPECT_EQ(Bytes(inner, inner + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(encoder.model.sounds.empty());
    EXPECT_TRUE(questions.asked.empty());
}

TEST_F(FitnessWristbandRules, FitnessExportsRefuseAGuestWristband) {
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, kUid));
    std::uint8_t num[4] = {0x00, 0xA1, 0xC3, 0x0D};
    EXPECT_EQ(SetFitCard(num), 8);
    EXPECT_EQ(ClearFitCard(), 8);
    EXPECT_FALSE(encoder.model.card->issued);
}

TEST_F(FitnessWristbandRules, IssueWithThePcClockFarFromTheEncoderClock) {
    encoder.model.clockOffsetSeconds = -3600;
    std::uint8_t num[4] = {0x00, 0xA1, 0xC3, 0x0D};
    EXPECT_EQ(SetFitCard(num), 7);
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].text, kClockWarning);
    EXPECT_FALSE(encoder.model.card->issued);
}

}  // namespace
