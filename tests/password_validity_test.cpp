// Shoe-cabinet password, validity time and service cards.
#include <gtest/gtest.h>

#include <optional>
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

constexpr std::uint8_t kIssueWithValidity = 0x90;
constexpr std::uint8_t kReadBlockCommand = 0x6E;

// The table's lambdas receive a single buffer, so the second argument of SetCardWithShoesBarPwd
// lives here, where a captureless lambda can reach it. The rules test further down expects the
// same digits back as the password.
std::uint8_t secondArgument[4] = {'4', '3', '2', '1'};

// In the rows, a pair such as {2, 0x0D} is a position in the sent report and the byte expected
// there. SetCardTime takes the uid as 00 A1 C3 0D, sends it reversed at positions 3 to 6 and
// copies the reply back reversed as well. Its minutes come from the PC time 0x60406ABF: 1614834367
// s / 60 = 26913906 = 0x019AAC72, of which 9A AC 72 is sent.
const std::vector<CardExport>& passwordAndValidity() {
    static const std::vector<CardExport> rows{
        {"GetShoesBarPassword", [](std::uint8_t* b) { return GetShoesBarPassword(b); }, 0x71,
         LoginStep::AfterConnect, ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {}, kNoSound, ClockQuestion::NotAsked},
        // Both arguments unreversed, the PC time between them; nothing comes back.
        {"SetCardWithShoesBarPwd", [](std::uint8_t* b) { return SetCardWithShoesBarPwd(b, secondArgument); }, 0x72,
         LoginStep::AfterConnectAny2, ReplyCheck::StatusFirst, {0x0D, 0xC3, 0xA1, 0x00}, {},
         {{2, 0x0D}, {3, 0xC3}, {4, 0xA1}, {5, 0x00}, {6, 0x60}, {7, 0x40}, {8, 0x6A}, {9, 0xBF},
          {10, '4'}, {11, '3'}, {12, '2'}, {13, '1'}},
         kNoSound, ClockQuestion::NotAsked},
        // Minutes 0x019AAC72 without their top byte; validity 0x0118 gives 0x18.
        {"SetCardTime", [](std::uint8_t* b) { return SetCardTime(b, 0x0118); }, kIssueWithValidity,
         LoginStep::None, ReplyCheck::StatusFirst, {0x00, 0xA1, 0xC3, 0x0D}, {{6, 5, 4, 3}},
         {{2, 1}, {3, 0x0D}, {4, 0xC3}, {5, 0xA1}, {6, 0x00}, {7, 0x9A}, {8, 0xAC}, {9, 0x72}, {10, 0x18}}, 8,
         ClockQuestion::OnStatus5},
        {"CloneServiceCard", [](std::uint8_t* b) { return CloneServiceCard(b); }, 0x73, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}, {},
         {{2, 0xA0}, {3, 0xA1}, {4, 0xA2}, {5, 0xA3}, {6, 0xA4}, {7, 0xA5}, {8, 0xA6}, {9, 0xA7}}, kNoSound, ClockQuestion::NotAsked},
    };
    return rows;
}

// GetValidTime writes a date, not reply bytes: its answers have a table of
// their own below.
std::vector<CardExport> withValidTime() {
    std::vector<CardExport> rows = passwordAndValidity();
    rows.push_back({"GetValidTime", [](std::uint8_t* b) { return GetValidTime(b); }, kReadBlockCommand,
                    LoginStep::AfterConnectAny2, ReplyCheck::EchoFirst, {}, {}, {{2, 3}}, kNoSound, ClockQuestion::NotAsked});
    return rows;
}

// GetValidTime is missing from the first list only, because its buffer receives a converted date
// and not bytes taken straight from the reply.
NORVIK_CARD_EXPORT_SUITES(PasswordValidity, passwordAndValidity(), withValidTime(), withValidTime());

// Block 3 read as seconds, most significant byte first, and handed over as
// local packed-BCD date and time (the PC is in UTC+8), whatever the result.
struct ValidTimeCase {
    const char* name;
    std::optional<link::Report> answer;  // nullopt: missed
    std::int32_t result;
    Bytes dt;  // empty: not looked at
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure instead of a dump of the struct's bytes.
void PrintTo(const ValidTimeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ValidTimeCase>& validTimeCases() {
    static const std::vector<ValidTimeCase> cases{
        {"Done", reply(kReadBlockCommand, 0, {0x60, 0x40, 0x6A, 0xBF}), 0, {0x21, 0x03, 0x04, 0x13, 0x06, 0x07}},
        {"Refused3", reply(kReadBlockCommand, 3, {0x60, 0x40, 0x6A, 0xBF}), 5, {0x21, 0x03, 0x04, 0x13, 0x06, 0x07}},
        {"WrongEchoRefused4", reply(0x00, 4, {0x60, 0x40, 0x6A, 0xBF}), 2, {0x21, 0x03, 0x04, 0x13, 0x06, 0x07}},
        {"NewYearsEve", reply(kReadBlockCommand, 0, {0x5E, 0x0B, 0x70, 0x7F}), 0, {0x19, 0x12, 0x31, 0x23, 0x59, 0x59}},
        {"Missed", std::nullopt, 2, {}},
    };
    return cases;
}

class ValidTimeAnswers : public CardExportFixture, public ::testing::TestWithParam<ValidTimeCase> {};

TEST_P(ValidTimeAnswers, DateAndResult) {
    const ValidTimeCase& c = GetParam();
    // The export logs in before it reads the block, so the login reply has to be queued first.
    encoder.script.push_back(reply(kLoginCommand, 0));
    if (c.answer) encoder.script.push_back(*c.answer);
    // For the missed case the script holds only the login reply. With the model silent as well,
    // the block read that follows gets no answer.
    encoder.model.silent = !c.answer;

    std::uint8_t dt[7];
    // One byte more than the date needs: the seventh must still hold the fill value afterwards,
    // which shows that only six are written.
    std::fill(dt, dt + 7, kUnwritten);
    EXPECT_EQ(GetValidTime(dt), c.result);
    if (!c.dt.empty()) {
        EXPECT_EQ(Bytes(dt, dt + 6), c.dt);
    }
    EXPECT_EQ(dt[6], kUnwritten);
}

INSTANTIATE_TEST_SUITE_P(PasswordValidity, ValidTimeAnswers, ::testing::ValuesIn(validTimeCases()),
                         [](const auto& row) { return std::string(row.param.name); });

class PasswordValidityTest : public CardExportFixture, public ::testing::Test {};

TEST_F(PasswordValidityTest, ValidityIssueDropsTheConnectionBeforeQuestionAndSound) {
    std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
    encoder.script = {reply(kIssueWithValidity, 5)};
    EXPECT_EQ(SetCardTime(uid, 1), 7);
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].openHandles, 1u);  // the read handle waits for the next connect

    // Status 3 is a plain refusal and gives 3 + 2 = 5. One handle is still open after the call.
    encoder.script = {reply(kIssueWithValidity, 3)};
    EXPECT_EQ(SetCardTime(uid, 1), 5);
    EXPECT_EQ(scope.hid.openHandles(), 1u);

    // Both records are reset so that the checks below count the last call alone.
    encoder.written.clear();
    encoder.connects = 0;
    encoder.script = {reply(kIssueWithValidity, 0)};
    EXPECT_EQ(SetCardTime(uid, 1), 0);
    EXPECT_EQ(commandsSent(encoder), (Bytes{kIssueWithValidity, kSoundCommand}));
    EXPECT_EQ(encoder.connects, 2);  // the sound connects afresh
    EXPECT_EQ(encoder.model.sounds, Bytes{8});
}

// The encoder's rules, with the encoder clock and the PC clock both at
// kIssueTime and a fixed random source.
class PasswordValidityRules : public CardExportFixture, public ::testing::Test {
protected:
    PasswordValidityRules() {
        // Replaces the whole model, so the login code and the card have to be set after this line;
        // set before it, they would be lost with the old model.
        encoder.model = sim::EncoderModel([] { return std::int64_t{kIssueTime}; }, [] { return 7u; });
        encoder.model.loginCode = testLoginCode();
        encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D}));
    }

    Bytes password() {
        std::uint8_t pwd[4] = {};
        // Must stay an EXPECT: a fatal ASSERT needs a function that returns void.
        EXPECT_EQ(GetShoesBarPassword(pwd), 0);
        return Bytes(pwd, pwd + 4);
    }
};

TEST_F(PasswordValidityRules, ValidityIssueThenReadTheEndOfValidity) {
    std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
    EXPECT_EQ(SetCardTime(uid, 2), 0);  // two hours in this firmware
    // The fixed random source returns 7, which shows up as four '7' digits.
    EXPECT_EQ(password(), (Bytes{'7', '7', '7', '7'}));
    std::uint8_t dt[6] = {};
    EXPECT_EQ(GetValidTime(dt), 0);
    // The issue time reads 13:06:07 in local time, and two hours of validity move it to 15:06:07.
    EXPECT_EQ(Bytes(dt, dt + 6), (Bytes{0x21, 0x03, 0x04, 0x15, 0x06, 0x07}));
}

TEST_F(PasswordValidityRules, ValidityIssueWithThePcClockFarFromTheEncoderClock) {
    encoder.model.clockOffsetSeconds = 3600;
    std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
    // An hour between the clocks makes the encoder refuse with status 5, returned as 5 + 2 = 7.
    // The question is asked once, and the card stays unissued with no sound played.
    EXPECT_EQ(SetCardTime(uid, 2), 7);
    EXPECT_EQ(questions.asked.size(), 1u);
    EXPECT_FALSE(encoder.model.card->issued);
    EXPECT_TRUE(encoder.model.sounds.empty());
}

TEST_F(PasswordValidityRules, IssueWithAPasswordOfTheCallersChoice) {
    // This export sends the uid just as it is given, so the caller passes it in reverse order;
    // SetCardTime takes the same card's uid as 00 A1 C3 0D.
    std::uint8_t wireUid[4] = {0x0D, 0xC3, 0xA1, 0x00};
    EXPECT_EQ(SetCardWithShoesBarPwd(wireUid, secondArgument), 0);
    EXPECT_TRUE(encoder.model.card->issued);
    EXPECT_EQ(password(), (Bytes{'4', '3', '2', '1'}));
    EXPECT_TRUE(encoder.model.sounds.empty());
}

TEST_F(PasswordValidityRules, ServiceCardDataGoesOntoAServiceCardOnly) {
    std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The guest card placed by the fixture is refused with status 6, returned as 6 + 2 = 8.
    EXPECT_EQ(CloneServiceCard(data), 8);
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::ServiceCard, {0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(CloneServiceCard(data), 0);
    EXPECT_EQ(encoder.model.card->serviceData, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
