// Guest wristband issue and clear: frames, results, the success sound, the
// clock question, the password step of ClearCardGetPWD and the encoder's rules.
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

// Command codes, which stand in byte 1 of a frame; the encoder echoes the code in byte 1 of its
// reply. SetCard and SetCard2 share 0x91, and ClearCard, ClearCard2 and ClearCardGetPWD share
// 0x8E: byte 2, the mode, tells the variants apart.
constexpr std::uint8_t kIssue = 0x91;
constexpr std::uint8_t kClear = 0x8E;
constexpr std::uint8_t kReadPassword = 0x71;

// 00A1C30D goes out reversed, with mode 1 and the PC time 0x60406ABF.
const std::map<int, std::uint8_t> kIssuePayload{{2, 1},    {3, 0x0D}, {4, 0xC3}, {5, 0xA1}, {6, 0x00},
                                                {7, 0x60}, {8, 0x40}, {9, 0x6A}, {10, 0xBF}};

// The position list tells which reply byte fills each buffer byte. With {6, 5, 4, 3} a reply
// carrying 0D C3 A1 00 from byte 3 on gives the buffer 00 A1 C3 0D; the mode 2 rows use {3, 4, 5,
// 6} and reverse nothing. The payload maps are keyed by the byte's index in the frame.
const std::vector<CardExport>& issueAndClear() {
    static const std::vector<CardExport> rows{
        {"SetCard", [](std::uint8_t* b) { return SetCard(b); }, kIssue, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {0x00, 0xA1, 0xC3, 0x0D}, {{6, 5, 4, 3}}, kIssuePayload, 8, ClockQuestion::OnStatus5},
        {"FastSetCard", [](std::uint8_t* b) { return FastSetCard(b); }, 0x2D, LoginStep::None,
         ReplyCheck::StatusFirst, {0x00, 0xA1, 0xC3, 0x0D}, {{6, 5, 4, 3}}, kIssuePayload, 8, ClockQuestion::OnStatus5},
        // Mode 2: the number in buffer order, no time stamp, no sound, no question.
        {"SetCard2", [](std::uint8_t* b) { return SetCard2(b); }, kIssue, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {0x00, 0xA1, 0xC3, 0x0D}, {{3, 4, 5, 6}},
         {{2, 2}, {3, 0x00}, {4, 0xA1}, {5, 0xC3}, {6, 0x0D}}, kNoSound, ClockQuestion::NotAsked},
        {"ClearCard", [](std::uint8_t* b) { return ClearCard(b); }, kClear, LoginStep::AfterConnectAny2,
         ReplyCheck::StatusFirst, {}, {{6, 5, 4, 3}}, {{2, 1}}, 9, ClockQuestion::NotAsked},
        {"ClearCard2", [](std::uint8_t* b) { return ClearCard2(b); }, kClear, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {{2, 2}}, kNoSound, ClockQuestion::NotAsked},
        {"ClearCardExt", [](std::uint8_t* b) { return ClearCardExt(b); }, 0x8F, LoginStep::AfterConnectAny2,
         ReplyCheck::StatusFirst, {}, {{6, 5, 4, 3}}, {{2, 1}}, 9, ClockQuestion::NotAsked},
    };
    return rows;
}

// Works on a copy, so the added row stays out of the shared table. That row leaves the reply
// positions and payload empty, because this export fills 8 bytes from two replies; passwordCases()
// covers them.
std::vector<CardExport> issueAndClearWithPassword() {
    std::vector<CardExport> rows = issueAndClear();
    rows.push_back({"ClearCardGetPWD", [](std::uint8_t* b) { return ClearCardGetPWD(b); }, kClear,
                    LoginStep::AfterConnectAny2, ReplyCheck::StatusFirst, {}, {}, {}, 9, ClockQuestion::NotAsked});
    return rows;
}

// Only the last list includes ClearCardGetPWD.
NORVIK_CARD_EXPORT_SUITES(IssueClear, issueAndClear(), issueAndClear(), issueAndClearWithPassword());

// ClearCardGetPWD: the clear, then the password read on the same connection.
// A step given no reply (nullopt) is missed: the encoder stays silent from
// there on.
struct PasswordCase {
    const char* name;
    std::optional<link::Report> clear;
    std::optional<link::Report> password;
    // The failing step shows in the number: the clear adds 2 to the encoder's status, the password
    // read adds 18.
    std::int32_t result;
    Bytes buffer;  // all 8 bytes afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a raw byte dump.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

// Short form for the table below: marks buffer bytes the export must leave as they were.
constexpr std::uint8_t kU = kUnwritten;
const link::Report kCleared = reply(kClear, 0, {0x0D, 0xC3, 0xA1, 0x00});

// Traced results: a clear refused with 6 gives 6 + 2 = 8, a password refused with 3 gives 3 + 18 =
// 21. A missed reply counts as status 255, hence 257 and 273, and fills its half of the buffer
// with FF. A wrong echo with status 0 gives the bare 2 or 18; with status 3 the status still
// counts, so 21 again. Reply data reaches the buffer even when the step failed.
const std::vector<PasswordCase>& passwordCases() {
    static const std::vector<PasswordCase> cases{
        {"BothDone", kCleared, reply(kReadPassword, 0, {'1', '2', '3', '4'}), 0,
         {0x00, 0xA1, 0xC3, 0x0D, '1', '2', '3', '4'}},
        {"PasswordRefused3", kCleared, reply(kReadPassword, 3, {'1', '2', '3', '4'}), 21,
         {0x00, 0xA1, 0xC3, 0x0D, '1', '2', '3', '4'}},
        {"PasswordWrongEcho", kCleared, reply(0x00, 0, {'1', '2', '3', '4'}), 18,
         {0x00, 0xA1, 0xC3, 0x0D, '1', '2', '3', '4'}},
        {"PasswordWrongEchoRefused3", kCleared, reply(0x00, 3, {'1', '2', '3', '4'}), 21,
         {0x00, 0xA1, 0xC3, 0x0D, '1', '2', '3', '4'}},
        {"PasswordMissed", kCleared, std::nullopt, 273, {0x00, 0xA1, 0xC3, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ClearRefused6", reply(kClear, 6, {0x0D, 0xC3, 0xA1, 0x00}), std::nullopt, 8,
         {0x00, 0xA1, 0xC3, 0x0D, kU, kU, kU, kU}},
        {"ClearWrongEcho", reply(0x00, 0, {0x0D, 0xC3, 0xA1, 0x00}), std::nullopt, 2,
         {0x00, 0xA1, 0xC3, 0x0D, kU, kU, kU, kU}},
        {"ClearMissed", std::nullopt, std::nullopt, 257, {0xFF, 0xFF, 0xFF, 0xFF, kU, kU, kU, kU}},
    };
    return cases;
}

class ClearWithPassword : public CardExportFixture, public ::testing::TestWithParam<PasswordCase> {};

TEST_P(ClearWithPassword, PlusEighteenForThePasswordStep) {
    const PasswordCase& c = GetParam();
    // Replies are used up in order, so the login's must come first.
    encoder.script.push_back(reply(kLoginCommand, 0));
    if (c.clear) encoder.script.push_back(*c.clear);
    if (c.clear && c.password) encoder.script.push_back(*c.password);
    // Without this the model could answer a step that the case wants missed. ClearRefused6 and
    // ClearWrongEcho become silent too, which is harmless since no further command is expected.
    if (!c.clear || !c.password) encoder.model.silent = true;

    std::uint8_t buf[8];
    // A marker rather than zero, so that bytes never written can be told from bytes written.
    std::fill(buf, buf + 8, kUnwritten);
    EXPECT_EQ(ClearCardGetPWD(buf), c.result);
    EXPECT_EQ(Bytes(buf, buf + 8), c.buffer);

    // The password is asked for only after a clear with the right echo and status 0.
    // ClearWrongEcho has status 0 but echo 0x00, so only the login and the clear are sent.
    const bool cleared = c.clear && (*c.clear)[1] == kClear && (*c.clear)[2] == 0;
    Bytes sent{kLoginCommand, kClear};
    if (cleared) sent.push_back(kReadPassword);
    // The sound needs both steps: PasswordRefused3 stays silent although the wristband was
    // cleared.
    if (c.result == 0) sent.push_back(kSoundCommand);
    EXPECT_EQ(commandsSent(encoder), sent);
    EXPECT_EQ(encoder.model.sounds, c.result == 0 ? Bytes{9} : Bytes{});
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(IssueClear, ClearWithPassword, ::testing::ValuesIn(passwordCases()),
                         [](const auto& row) { return std::string(row.param.name); });

class IssueClearTest : public CardExportFixture, public ::testing::Test {};

TEST_F(IssueClearTest, PasswordReadFollowsTheClearOnTheSameConnection) {
    link::Report& commandBuffer = link::ReaderLink::instance().command();
    // Gives every byte a distinct value, so a password step that zeroed or rewrote leftover bytes
    // would show in the frame comparison.
    for (std::size_t i = 0; i < commandBuffer.size(); ++i) commandBuffer[i] = static_cast<std::uint8_t>(0xC0 + i);
    encoder.script = {reply(kLoginCommand, 0), kCleared, reply(kReadPassword, 0, {'1', '2', '3', '4'})};
    std::uint8_t buf[8] = {};
    EXPECT_EQ(ClearCardGetPWD(buf), 0);

    // Login, clear, password read and sound; the script covers the first three.
    ASSERT_EQ(encoder.written.size(), 4u);
    link::Report expected = encoder.written[1];
    EXPECT_EQ(bytes(expected, 0, 3), (Bytes{1, kClear, 1}));
    expected[1] = kReadPassword;  // sets nothing: byte 2 still holds the clear mode
    EXPECT_EQ(encoder.written[2], expected);
    // The export's connect and the login's; the sound connects afresh.
    EXPECT_EQ(encoder.connects, 3);
}

// The encoder's rules for guest wristbands, through the exports.
class GuestWristbandRules : public ::testing::Test {
protected:
    GuestWristbandRules() { encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, kUid)); }

    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    Bytes password() {
        std::uint8_t pwd[4] = {};
        EXPECT_EQ(GetShoesBarPassword(pwd), 0);
        return Bytes(pwd, pwd + 4);
    }

    static constexpr sim::Word4 kUid{0x00, 0xA1, 0xC3, 0x0D};
    // Declared first: the encoder and the question recorder are both built from it.
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    QuestionRecorder questions{scope.hid};
};

TEST_F(GuestWristbandRules, IssueGivesANewPasswordThatTheClearLeavesReadable) {
    std::uint8_t uid[4] = {};
    ASSERT_EQ(ReadRFID(uid), 0);
    ASSERT_EQ(SetCard(uid), 0);
    const Bytes issued = password();
    EXPECT_EQ(issued, Bytes(encoder.model.card->password.begin(), encoder.model.card->password.end()));
    for (std::uint8_t ch : issued) EXPECT_TRUE(ch >= '0' && ch <= '9') << int(ch);

    std::uint8_t cleared[4] = {};
    EXPECT_EQ(ClearCard(cleared), 0);
    EXPECT_EQ(Bytes(cleared, cleared + 4), Bytes(kUid.begin(), kUid.end()));
    EXPECT_FALSE(encoder.model.card->issued);
    EXPECT_EQ(password(), issued);

    std::uint8_t both[8] = {};
    // Clearing an already cleared wristband succeeds again and still delivers the password.
    EXPECT_EQ(ClearCardGetPWD(both), 0);
    Bytes expected(kUid.begin(), kUid.end());
    expected.insert(expected.end(), issued.begin(), issued.end());
    EXPECT_EQ(Bytes(both, both + 8), expected);
    // One issue and two clears; the number and password reads add no sound.
    EXPECT_EQ(encoder.model.sounds, (Bytes{8, 9, 9}));
}

// Each round issues the wristband again, so both locker clears start from the same state.
TEST_F(GuestWristbandRules, ExtendedClearIsRefusedWhileTheLockerIsSet) {
    for (auto clearLocker : {&ClearLocker, &ClearLocker2}) {
        std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
        ASSERT_EQ(SetCard(uid), 0);
        std::uint8_t locker[4] = {'0', '0', '1', '7'};
        ASSERT_EQ(SetLocker(locker), 0);
        // Drops the sounds of the setup; the final check for a single 9 then also shows that
        // clearing the locker plays none.
        encoder.model.sounds.clear();

        std::uint8_t cleared[4] = {};
        // A different result from the 8 that a wristband of the wrong kind gives.
        EXPECT_EQ(ClearCardExt(cleared), 6);
        EXPECT_TRUE(encoder.model.card->issued);
        EXPECT_TRUE(encoder.model.sounds.empty());

        EXPECT_EQ(clearLocker(), 0);
        EXPECT_EQ(ClearCardExt(cleared), 0);
        EXPECT_EQ(Bytes(cleared, cleared + 4), Bytes(kUid.begin(), kUid.end()));
        EXPECT_FALSE(encoder.model.card->issued);
        EXPECT_EQ(encoder.model.sounds, Bytes{9});
    }
}

TEST_F(GuestWristbandRules, GuestExportsRefuseAFitnessWristband) {
    // Replaces the guest wristband placed by the constructor.
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Fitness, kUid));
    std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
    EXPECT_EQ(SetCard(uid), 8);
    EXPECT_EQ(FastSetCard(uid), 8);
    EXPECT_EQ(ClearCard(uid), 8);
    EXPECT_EQ(ClearCardExt(uid), 8);
    EXPECT_FALSE(encoder.model.card->issued);
    EXPECT_TRUE(encoder.model.sounds.empty());
}

TEST_F(GuestWristbandRules, IssueWithThePcClockFarFromTheEncoderClock) {
    // A refused issue overwrites the buffer too: every call gets the number afresh.
    const auto issue = [](auto exportCall) {
        std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
        return exportCall(uid);
    };
    encoder.model.clockOffsetSeconds = 3600;
    EXPECT_EQ(issue(&SetCard), 7);
    EXPECT_EQ(issue(&FastSetCard), 7);
    // One question for each refused call; the count staying at 2 further down shows that the
    // accepted issue asks nothing.
    EXPECT_EQ(questions.asked.size(), 2u);
    EXPECT_FALSE(encoder.model.card->issued);
    EXPECT_TRUE(encoder.model.sounds.empty());

    encoder.model.clockOffsetSeconds = 120;  // within the encoder's tolerance
    EXPECT_EQ(issue(&SetCard), 0);
    EXPECT_EQ(questions.asked.size(), 2u);
}

}  // namespace
