// Text twins of the card exports: the same exchanges with the bytes as
// upper-case hex text of fixed length and no terminating zero, read back
// leniently; and pbGetLocker with its command of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// Named because both the export table and the parse cases below use them.
constexpr std::uint8_t kIssue = 0x91;
constexpr std::uint8_t kWriteHandId = 0x6A;

// The table hands every export a byte buffer, while the text twins take char*.
char* text(std::uint8_t* b) { return reinterpret_cast<char*>(b); }

// Leaves out the terminating zero, so "0857025D" gives exactly the eight bytes of a fixed-length
// text.
Bytes chars(const char* s) { return Bytes(s, s + std::strlen(s)); }

// In a row, the braces after the input give the reply bytes in the order they are returned: card
// numbers come back reversed ({6, 5, 4, 3}), hand records in order ({3, 4, 5, 6}). The flag true
// marks hex text; pbGetLocker leaves it out and returns raw bytes. The pairs that follow are
// positions and values in the request, so "00a1c30d" puts 0x0D at 3 and 0x00 at 6.
const std::vector<CardExport>& textTwins() {
    static const std::vector<CardExport> rows{
        {"pbReadRFID", [](std::uint8_t* b) { return pbReadRFID(text(b)); }, 0x64, LoginStep::First,
         ReplyCheck::EchoFirst, {}, {{6, 5, 4, 3}, true}, {}, kNoSound, ClockQuestion::NotAsked},
        // Status 5 gives 7 without the clock question.
        {"pbSetCard", [](std::uint8_t* b) { return pbSetCard(text(b)); }, kIssue, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, chars("00a1c30d"), {{6, 5, 4, 3}, true},
         {{2, 1}, {3, 0x0D}, {4, 0xC3}, {5, 0xA1}, {6, 0x00}, {7, 0x60}, {8, 0x40}, {9, 0x6A}, {10, 0xBF}}, 8,
         ClockQuestion::NotAsked},
        // Unlike ClearCard and ClearCardExt, a failed login passes its result on.
        {"pbClearCard", [](std::uint8_t* b) { return pbClearCard(text(b)); }, 0x8E, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{6, 5, 4, 3}, true}, {{2, 1}}, 9, ClockQuestion::NotAsked},
        {"pbClearCardExt", [](std::uint8_t* b) { return pbClearCardExt(text(b)); }, 0x8F, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{6, 5, 4, 3}, true}, {{2, 1}}, 9, ClockQuestion::NotAsked},
        {"pbGetHandId", [](std::uint8_t* b) { return pbGetHandId(text(b)); }, 0x65, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}, true}, {}, kNoSound, ClockQuestion::NotAsked},
        {"pbSetHandId", [](std::uint8_t* b) { return pbSetHandId(text(b)); }, kWriteHandId, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, chars("0857025D"), {{3, 4, 5, 6}, true},
         {{2, 0x08}, {3, 0x57}, {4, 0x02}, {5, 0x5D}}, kNoSound, ClockQuestion::NotAsked},
        {"pbGetHandType", [](std::uint8_t* b) { return pbGetHandType(text(b)); }, 0x66, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}, true}, {}, kNoSound, ClockQuestion::NotAsked},
        {"pbRead4100RFID", [](std::uint8_t* b) { return pbRead4100RFID(text(b)); }, 0x62, LoginStep::None,
         ReplyCheck::EchoFirst, {}, {{3, 4, 5, 6, 7}, true}, {}, kNoSound, ClockQuestion::NotAsked},
        // Raw bytes from command 146, which sets no payload: bytes 2..6 go
        // out as the login left them.
        {"pbGetLocker", [](std::uint8_t* b) { return pbGetLocker(b); }, 0x92, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {}, kNoSound, ClockQuestion::NotAsked},
    };
    return rows;
}

// All three arguments are the same rows, built once at the first call of textTwins().
NORVIK_CARD_EXPORT_SUITES(TextTwin, textTwins(), textTwins(), textTwins());

// Input text: two characters a byte, 'a'..'f' like 'A'..'F', anything else 0.
struct ParseCase {
    const char* name;
    std::function<std::int32_t(char*)> call;
    std::uint8_t command;
    // At least eight characters, since the test copies exactly eight.
    const char* text;
    // An index into the whole written report: 3 for a card number, 2 for a hand record.
    std::size_t at;  // where the four bytes go out
    // In the order of the report, so a card number stands reversed against its text and a hand
    // record does not.
    Bytes sent;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ParseCase>& parseCases() {
    // A bad character zeroes only its own half of a byte. " 1-A+C3z" splits into " 1", "-A", "+C"
    // and "3z", read as 01 0A 0C 30 and sent reversed. "0x" is not taken as a prefix: it is simply
    // the byte 00.
    static const std::vector<ParseCase> cases{
        {"NumberUpperCase", pbSetCard, kIssue, "00A1C30D", 3, {0x0D, 0xC3, 0xA1, 0x00}},
        {"NumberLowerCase", pbSetCard, kIssue, "00a1c30d", 3, {0x0D, 0xC3, 0xA1, 0x00}},
        {"NumberWithG", pbSetCard, kIssue, "00A1C30G", 3, {0x00, 0xC3, 0xA1, 0x00}},
        {"NumberWithSpacesAndSigns", pbSetCard, kIssue, " 1-A+C3z", 3, {0x30, 0x0C, 0x0A, 0x01}},
        {"HandIdLowerCase", pbSetHandId, kWriteHandId, "0857025d", 2, {0x08, 0x57, 0x02, 0x5D}},
        {"HandIdWithX", pbSetHandId, kWriteHandId, "0x57025D", 2, {0x00, 0x57, 0x02, 0x5D}},
    };
    return cases;
}

class TextTwinParse : public CardExportFixture, public ::testing::TestWithParam<ParseCase> {};

TEST_P(TextTwinParse, ReadsTheTextLeniently) {
    const ParseCase& c = GetParam();
    // Replies are used in order, the login's first; written[0] is thus the login and written[1]
    // the command under test.
    encoder.script = {reply(kLoginCommand, 0), reply(c.command, 0)};
    char buffer[9] = {};
    std::memcpy(buffer, c.text, 8);
    EXPECT_EQ(c.call(buffer), 0);
    // An ASSERT, because the next line indexes written[1] and must not run without it.
    ASSERT_GE(encoder.written.size(), 2u);
    EXPECT_EQ(bytes(encoder.written[1], c.at, 4), c.sent);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(TextTwins, TextTwinParse, ::testing::ValuesIn(parseCases()),
                         [](const auto& row) { return std::string(row.param.name); });

class TextTwinTest : public CardExportFixture, public ::testing::Test {};

TEST_F(TextTwinTest, NumberTextIsUpperCaseWithNothingAfterIt) {
    encoder.script = {reply(kLoginCommand, 0), reply(0x64, 0, {0x0D, 0xC3, 0xA1, 0x00})};
    // Ten characters for an eight-character answer: the last two must survive, and a terminating
    // zero written after the number would cut the string short and fail the comparison.
    char buffer[] = "zzzzzzzzzz";
    EXPECT_EQ(pbReadRFID(buffer), 0);
    EXPECT_STREQ(buffer, "00A1C30Dzz");
}

TEST_F(TextTwinTest, IssueAnswersWithTheNumberOnTheWristband) {
    // The whole model is replaced, so the login code and the wristband have to be set after this
    // line.
    encoder.model = sim::EncoderModel([] { return std::int64_t{kIssueTime}; }, [] { return 7u; });
    encoder.model.loginCode = testLoginCode();
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D}));
    // Lower case goes in and upper case is expected back, which shows that the buffer was
    // rewritten from the answer; the '!' shows that nothing was written past the eighth character.
    char number[] = "00a1c30d!";
    EXPECT_EQ(pbSetCard(number), 0);
    EXPECT_STREQ(number, "00A1C30D!");
    EXPECT_TRUE(encoder.model.card->issued);
    // pbClearCard takes no number from its buffer, so the dashes are only there to be overwritten.
    char cleared[] = "--------!";
    EXPECT_EQ(pbClearCard(cleared), 0);
    EXPECT_STREQ(cleared, "00A1C30D!");
    // Pattern 8 comes from the issue and 9 from the clearing, as in their table rows.
    EXPECT_EQ(encoder.model.sounds, (Bytes{8, 9}));
}

}  // namespace
