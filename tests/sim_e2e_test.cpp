// The library's exports against norvik-encoder-sim running as a separate
// process, reached through a virtual HID directory: the whole path from an
// export to the firmware model and back, and the scene commands that change
// what the encoder does.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "NorvikReader.h"
#include "encoder_model.h"
#include "link/reader_link.h"
#include "support/maintenance_round.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using norvik::test::EncoderSim;
using norvik::test::Subprocess;

constexpr const char* kDirVariable = "NORVIK_VIRTUAL_HID_DIR";
constexpr const char* kSimLoginCode = "11223344";
constexpr std::array<std::uint8_t, 4> kSimLoginBytes{0x11, 0x22, 0x33, 0x44};

using norvik::test::TempDir;
using norvik::test::ZoneScope;

// Stops a simulator and checks that it ended by itself and cleaned up.
void expectCleanStop(EncoderSim& sim, TempDir& dir) {
    EXPECT_EQ(sim.stop(), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(sim.socketPath()));
    EXPECT_TRUE(dir.removeIfEmpty()) << "something was left in " << dir.path();
}

class EncoderSimTest : public ::testing::Test {
protected:
    // Both sides take the card-login code from the environment.
    void SetUp() override {
        ::setenv("NORVIK_CARD_LOGIN_CODE", kSimLoginCode, 1);
        ASSERT_TRUE(sim_.start(dir_.path()));
        ::setenv(kDirVariable, dir_.path().c_str(), 1);
    }

    void TearDown() override {
        CloseReader();
        ::unsetenv(kDirVariable);
        ::unsetenv("NORVIK_CARD_LOGIN_CODE");
        expectCleanStop(sim_, dir_);
    }

    // The model as the simulator starts it: what the encoder should report.
    const norvik::sim::EncoderModel fresh_;
    TempDir dir_;
    EncoderSim sim_{NORVIK_ENCODER_SIM_PATH};
};

TEST_F(EncoderSimTest, OpenReaderFindsAndSoundsTheEncoder) {
    EXPECT_EQ(OpenReader(0), 1);
    EXPECT_EQ(sim_.command("sounds"), "sounds: 1");
}

TEST_F(EncoderSimTest, MaintenanceCommandsReachTheFirmware) {
    norvik::test::expectMaintenanceRound();

    using Flash16 = std::array<std::uint8_t, 16>;
    std::array<std::uint8_t, 4> data{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(SetFlashData(0x2A10, data.data()), 0);
    Flash16 flash{};
    EXPECT_EQ(GetFlashData(0x2A0E, flash.data()), 0);
    EXPECT_EQ(flash, (Flash16{0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF}));
    // Any address within the page erases the whole page.
    EXPECT_EQ(EraseFlashPage(0x2A5C), 0);
    EXPECT_EQ(GetFlashData(0x2A0E, flash.data()), 0);
    Flash16 erased;
    erased.fill(0xFF);
    EXPECT_EQ(flash, erased);
}

// The encoder's clock set to 2019-12-01 06:36:48 UTC reads back as that
// date in the PC's time zone (UTC here).
TEST_F(EncoderSimTest, ClockTextShowsTheEncoderClock) {
    constexpr long long kStamp = 0x5DE35F80;
    ASSERT_EQ(sim_.command("clock-offset " + std::to_string(kStamp - ::time(nullptr))).rfind("ok", 0), 0u);
    const ZoneScope utc("UTC0");  // the library converts the encoder's clock in the process's time zone

    char text[13] = {};
    EXPECT_EQ(pbGetRTC(text), 0);
    EXPECT_TRUE(std::all_of(text, text + 12, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        << text;
    EXPECT_EQ(std::string(text, 10), "1912010636");  // to the minute: the clock runs on meanwhile
}

TEST_F(EncoderSimTest, UnpluggedEncoderIsMissedUntilPluggedAgain) {
    ASSERT_EQ(WRITE_HWEEPROM(0x0020, 0x0102), 0);

    ASSERT_EQ(sim_.command("unplug"), "ok: unplugged");
    EXPECT_FALSE(std::filesystem::exists(sim_.socketPath()));
    EXPECT_EQ(OpenReader(0), 0);
    std::array<std::uint8_t, 2> word{0x5A, 0x5A};
    EXPECT_EQ(READ_HWEEPROM(0x0020, word.data()), 1);
    EXPECT_EQ(word, (std::array<std::uint8_t, 2>{0x5A, 0x5A}));  // untouched

    // Found again by the next export alone, with the state it had.
    ASSERT_EQ(sim_.command("plug"), "ok: listening on " + sim_.socketPath());
    EXPECT_EQ(READ_HWEEPROM(0x0020, word.data()), 0);
    EXPECT_EQ(word, (std::array<std::uint8_t, 2>{0x01, 0x02}));
}

TEST_F(EncoderSimTest, SceneFaultsShowInTheResultCodes) {
    std::array<std::uint8_t, 4> oldCode = kSimLoginBytes;
    std::array<std::uint8_t, 4> newCode{0x55, 0x66, 0x77, 0x88};
    ASSERT_EQ(sim_.command("place guest 1A2B3C4D"), "ok: guest 1A2B3C4D on the antenna");
    EXPECT_EQ(LoginCard(oldCode.data()), 0);

    const std::string changed = sim_.command("login-code 55667788");
    EXPECT_EQ(changed.rfind("ok", 0), 0u) << changed;
    EXPECT_EQ(changed.find("55667788"), std::string::npos) << "the code must not be printed";
    EXPECT_EQ(LoginCard(oldCode.data()), 2);
    EXPECT_EQ(LoginCard(newCode.data()), 0);

    ASSERT_EQ(sim_.command("wrong-echo on"), "ok: wrong echo on");
    EXPECT_EQ(WRITE_HWEEPROM(0x0010, 0x1234), 2);
    ASSERT_EQ(sim_.command("wrong-echo off"), "ok: wrong echo off");
    EXPECT_EQ(WRITE_HWEEPROM(0x0010, 0x1234), 0);
}

// Costs the library's full 2000 ms reply wait.
TEST_F(EncoderSimTest, SilentEncoderGivesAMissedReply) {
    ASSERT_EQ(sim_.command("silent"), "ok: silent, no replies");
    std::array<std::uint8_t, 9> version{};
    EXPECT_EQ(GetReaderVersion(version.data()), 0);
    EXPECT_TRUE(std::all_of(version.begin(), version.end(), [](std::uint8_t b) { return b == 0xFF; }));

    ASSERT_EQ(sim_.command("answer"), "ok: answering");
    EXPECT_EQ(GetReaderVersion(version.data()), 0);
    EXPECT_TRUE(std::equal(version.begin(), version.end(), fresh_.identity.begin()));
}

// A reply later than it should be but within the wait is taken; one later
// than the 2000 ms wait is a missed reply, and it reaches the next export,
// whose echo check refuses it.
TEST_F(EncoderSimTest, DelayedRepliesComeLate) {
    using std::chrono::steady_clock;
    ASSERT_EQ(sim_.command("delay 300"), "ok: replies 300 ms late");
    std::array<std::uint8_t, 17> identity{};
    const auto start = steady_clock::now();
    EXPECT_EQ(GetReaderVersion_Ext(identity.data()), 0);
    EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(identity, fresh_.identity);

    ASSERT_EQ(sim_.command("delay 2500"), "ok: replies 2500 ms late");
    std::array<std::uint8_t, 16> flash{};
    EXPECT_EQ(GetFlashData(0x2A00, flash.data()), 2);
    EXPECT_EQ(WRITE_HWEEPROM(0x0010, 0x1234), 2);

    ASSERT_EQ(sim_.command("delay 0"), "ok: replies at once");
    EXPECT_EQ(WRITE_HWEEPROM(0x0010, 0x1234), 0);
}

// An encoder that answers every command d ms late, from the end of the
// 2000 ms wait to the end of the settling time after it: each export misses
// its reply, and the next one, after the scene changed, must miss its own
// too (or, on a slow machine, take it) but never take the earlier reply,
// which comes d - 2000 ms into its wait. The simulator counts the delay from
// its receipt of the command and the library the settling time from the end
// of the wait: they are a few milliseconds apart (measured at most 4 ms), so
// the latest row keeps 50 ms from the edge.
struct SimLateCase {
    const char* name;
    std::vector<std::string> firstScene;
    std::vector<std::string> secondScene;  // while the first reply is still due
    std::function<std::int32_t(std::uint8_t*)> first;
    std::function<std::int32_t(std::uint8_t*)> second;
    std::int32_t missed;                               // the second's result when its own reply is late
    std::function<bool(const std::uint8_t*)> isOwn;    // the second's own data (taken in time)
};

void PrintTo(const SimLateCase& c, std::ostream* os) { *os << c.name; }

bool allBytes(const std::uint8_t* b, std::size_t n, std::uint8_t value) {
    return std::all_of(b, b + n, [value](std::uint8_t x) { return x == value; });
}

// The current year, two digits, as pbGetRTC writes it in UTC.
std::string currentYear() {
    const std::time_t now = ::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    const int year = utc.tm_year % 100;
    return std::string{static_cast<char>('0' + year / 10), static_cast<char>('0' + year % 10)};
}

std::vector<SimLateCase> simLateCases() {
    return {
        {"FastReadRFID", {"place guest 11111111"}, {"place guest 22222222"}, FastReadRFID, FastReadRFID, 2,
         [](const std::uint8_t* b) { return allBytes(b, 4, 0x22); }},
        {"GetFlashData", {}, {},
         [](std::uint8_t* b) { return GetFlashData(0x2A00, b); },  // written before: 12 34 56 78
         [](std::uint8_t* b) { return GetFlashData(0x2B00, b); }, 2,
         [](const std::uint8_t* b) { return allBytes(b, 16, 0xFF); }},  // erased, like the fill
        {"pbGetRTC", {"clock-offset -315360000"}, {"clock-offset 0"},
         [](std::uint8_t* b) { return pbGetRTC(reinterpret_cast<char*>(b)); },
         [](std::uint8_t* b) { return pbGetRTC(reinterpret_cast<char*>(b)); }, 255,
         [](const std::uint8_t* b) { return std::string(reinterpret_cast<const char*>(b), 2) == currentYear(); }},
    };
}

// Both ends of the span (the fake's table has the delays between): every
// row costs two missed replies and a settling.
const int kSimLateDelays[] = {norvik::link::kReplyWaitMs + 50,
                              norvik::link::kReplyWaitMs + norvik::link::kLateReplySettleMs - 50};

class SimLateReplyTable : public EncoderSimTest,
                          public ::testing::WithParamInterface<std::tuple<SimLateCase, int>> {};

TEST_P(SimLateReplyTable, IsNeverTakenByTheNextExport) {
    const auto& [c, delayMs] = GetParam();
    const ZoneScope utc("UTC0");
    std::array<std::uint8_t, 4> flash{0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(SetFlashData(0x2A08, flash.data()), 0);
    for (const std::string& line : c.firstScene) ASSERT_EQ(sim_.command(line).rfind("ok", 0), 0u) << line;
    ASSERT_EQ(sim_.command("delay " + std::to_string(delayMs)).rfind("ok", 0), 0u);

    std::array<std::uint8_t, 17> buffer{};
    c.first(buffer.data());
    for (const std::string& line : c.secondScene) ASSERT_EQ(sim_.command(line).rfind("ok", 0), 0u) << line;
    buffer.fill(0);
    const std::int32_t result = c.second(buffer.data());
    if (result == 0) {
        EXPECT_TRUE(c.isOwn(buffer.data())) << "the earlier reply was taken";
    } else {
        EXPECT_EQ(result, c.missed);
    }
    ASSERT_EQ(sim_.command("delay 0"), "ok: replies at once");
}

INSTANTIATE_TEST_SUITE_P(Exports, SimLateReplyTable,
                         ::testing::Combine(::testing::ValuesIn(simLateCases()), ::testing::ValuesIn(kSimLateDelays)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "ms";
                         });

TEST_F(EncoderSimTest, BadCommandLinesAreAnsweredAndChangeNothing) {
    const struct {
        const char* line;
        const char* replyStart;
    } cases[] = {
        {"?", "commands: "},
        {"frobnicate", "error: unknown command \"frobnicate\"; ? lists the commands"},
        {"wrong-echo maybe", "error: usage: wrong-echo"},
        {"login-code 1234", "error: usage: login-code"},
        {"login-code 11223344 extra", "error: usage: login-code"},
        {"place guest 1A2B3C4", "error: usage: place"},
        {"place locker 1A2B3C4D", "error: usage: place"},
        {"clock-offset soon", "error: usage: clock-offset"},
        {"clock-offset 99999999999999999999999", "error: usage: clock-offset"},
        {"sounds now", "error: usage: sounds"},
        {"delay -5", "error: usage: delay"},
        {"delay 60001", "error: usage: delay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sim_.command(c.line).rfind(c.replyStart, 0), 0u);
    }
    EXPECT_EQ(OpenReader(0), 1);
    EXPECT_EQ(sim_.command("sounds"), "sounds: 1");
}

// Started in the background, standard input is /dev/null: its end must not
// stop the simulator; the end of a real input does.
// After many calls only the current connection's descriptors remain, and
// CloseReader closes them.
TEST_F(EncoderSimTest, ManyCallsLeaveNoDescriptorsBehind) {
    auto openDescriptors = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
        return count;
    };
    std::array<std::uint8_t, 17> identity{};
    ASSERT_EQ(GetReaderVersion_Ext(identity.data()), 0);
    const std::size_t afterOne = openDescriptors();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(GetReaderVersion_Ext(identity.data()), 0);
        ASSERT_EQ(RDSound(1), 0);
    }
    EXPECT_EQ(openDescriptors(), afterOne);
    CloseReader();
    EXPECT_EQ(openDescriptors(), afterOne - 2);  // the kept connection, device and read handle
}

// Wristband flows as a front desk and a cashier run them.
class WristbandFlowTest : public EncoderSimTest {
protected:
    using Word = std::array<std::uint8_t, 4>;
    static constexpr Word kUid{0x00, 0xA1, 0xC3, 0x0D};

    void SetUp() override {
        EncoderSimTest::SetUp();
        questions = 0;
        SetQuestionHandler(&countQuestion);
    }
    void TearDown() override {
        SetQuestionHandler(nullptr);
        EncoderSimTest::TearDown();
    }
    static std::int32_t countQuestion(const char*, const char*) {
        ++questions;
        return 7;
    }
    static inline int questions = 0;
};

TEST_F(WristbandFlowTest, IssueThenCheckoutWithThePasswordWhichStaysReadable) {
    ASSERT_EQ(sim_.command("place guest 00A1C30D"), "ok: guest 00A1C30D on the antenna");
    Word uid{};
    ASSERT_EQ(ReadRFID(uid.data()), 0);
    EXPECT_EQ(uid, kUid);
    ASSERT_EQ(SetCard(uid.data()), 0);
    Word password{};
    ASSERT_EQ(GetShoesBarPassword(password.data()), 0);
    EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](std::uint8_t c) { return std::isdigit(c); }));

    std::array<std::uint8_t, 8> cleared{};
    ASSERT_EQ(ClearCardGetPWD(cleared.data()), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(cleared.begin(), cleared.begin() + 4), std::vector<std::uint8_t>(kUid.begin(), kUid.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(cleared.begin() + 4, cleared.end()), std::vector<std::uint8_t>(password.begin(), password.end()));
    Word again{};
    EXPECT_EQ(GetShoesBarPassword(again.data()), 0);
    EXPECT_EQ(again, password);
    EXPECT_EQ(sim_.command("sounds"), "sounds: 8 9");
    EXPECT_EQ(questions, 0);
}

TEST_F(WristbandFlowTest, ExtendedClearWaitsForTheLockerToBeEmptied) {
    sim_.command("place guest 00A1C30D");
    Word locker{'0', '0', '1', '7'};
    ASSERT_EQ(SetLocker(locker.data()), 0);
    Word uid{};
    EXPECT_EQ(ClearCardExt(uid.data()), 6);
    EXPECT_EQ(ClearLocker2(), 0);
    EXPECT_EQ(GetLocker(locker.data()), 0);
    EXPECT_EQ(locker, (Word{' ', ' ', ' ', ' '}));
    EXPECT_EQ(ClearCardExt(uid.data()), 0);
    EXPECT_EQ(uid, kUid);
}

TEST_F(WristbandFlowTest, FitnessWristbandIssueReadAndClear) {
    sim_.command("place fitness 11223344");
    sim_.command("fitness-locker 00000123");
    Word number{0x00, 0x00, 0x00, 0x42};
    ASSERT_EQ(SetFitCard(number.data()), 0);
    EXPECT_EQ(number, (Word{0x00, 0x00, 0x00, 0x42}));
    Word locker{};
    ASSERT_EQ(GetFitCard(locker.data()), 0);
    EXPECT_EQ(locker, (Word{0x00, 0x00, 0x01, 0x23}));
    EXPECT_EQ(ClearFitCard(), 0);
    EXPECT_EQ(GetFitCard(locker.data()), 0);
    EXPECT_EQ(locker, Word{});
    EXPECT_EQ(sim_.command("sounds"), "sounds: none");
}

TEST_F(WristbandFlowTest, GuestActionsOnAFitnessWristbandAreRefused) {
    sim_.command("place fitness 00A1C30D");
    Word uid = kUid;
    EXPECT_EQ(SetCard(uid.data()), 8);
    EXPECT_EQ(ClearCard(uid.data()), 8);
    sim_.command("place guest 00A1C30D");
    EXPECT_EQ(ClearFitCard(), 8);
}

TEST_F(WristbandFlowTest, EncoderClockFarFromThePcAsksTheClockQuestion) {
    sim_.command("place guest 00A1C30D");
    sim_.command("clock-offset 3600");
    Word uid = kUid;
    EXPECT_EQ(SetCard(uid.data()), 7);
    EXPECT_EQ(questions, 1);
    char text[] = "00A1C30D";
    EXPECT_EQ(pbSetCard(text), 7);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(sim_.command("sounds"), "sounds: none");
}

// No code is built into either side, and the simulator's is not on its
// command line (where every user could read it): both read it from
// NORVIK_CARD_LOGIN_CODE, and without it every card login fails.
TEST(EncoderSimLoginCode, ComesFromTheEnvironmentOnly) {
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
    TempDir dir;
    {
        EncoderSim refused(NORVIK_ENCODER_SIM_PATH);
        EXPECT_FALSE(refused.start(dir.path(), {"--login-code", kSimLoginCode}));
    }
    EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
    ASSERT_TRUE(sim.start(dir.path()));
    ::setenv(kDirVariable, dir.path().c_str(), 1);
    ASSERT_EQ(sim.command("place guest 00A1C30D"), "ok: guest 00A1C30D on the antenna");

    std::array<std::uint8_t, 4> code = kSimLoginBytes;
    EXPECT_EQ(LoginCard(code.data()), 2) << "a simulator without a code refuses every login";
    ASSERT_EQ(sim.command(std::string("login-code ") + kSimLoginCode), "ok: login code changed");
    EXPECT_EQ(LoginCard(code.data()), 0);

    std::array<std::uint8_t, 4> uid{};
    EXPECT_EQ(ReadRFID(uid.data()), 2) << "the library has no code of its own";
    ::setenv("NORVIK_CARD_LOGIN_CODE", "1122334", 1);
    EXPECT_EQ(ReadRFID(uid.data()), 2) << "an invalid code counts as none";
    ::setenv("NORVIK_CARD_LOGIN_CODE", kSimLoginCode, 1);
    EXPECT_EQ(ReadRFID(uid.data()), 0);
    EXPECT_EQ(uid, (std::array<std::uint8_t, 4>{0x00, 0xA1, 0xC3, 0x0D}));

    CloseReader();
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
    ::unsetenv(kDirVariable);
    expectCleanStop(sim, dir);
}

TEST(EncoderSimInput, EndOfInputStopsItUnlessInputIsDevNull) {
    {
        TempDir dir;
        EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
        ASSERT_TRUE(sim.start(dir.path(), {}, Subprocess::Input::DevNull));
        ::setenv(kDirVariable, dir.path().c_str(), 1);
        // A reply, not just a greeting: the simulator may greet a connection
        // in the same turn in which it reads its input.
        std::array<std::uint8_t, 2> word{};
        EXPECT_EQ(READ_HWEEPROM(0x0007, word.data()), 0);
        CloseReader();
        ::unsetenv(kDirVariable);
        expectCleanStop(sim, dir);
    }
    {
        TempDir dir;
        EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
        ASSERT_TRUE(sim.start(dir.path(), {"--name", "second"}));
        EXPECT_EQ(sim.socketPath(), dir.path() + "/second");
        sim.process().closeInput();
        EXPECT_EQ(sim.process().waitForExit(Subprocess::kStopWaitMs), std::optional<int>(0));
        EXPECT_FALSE(std::filesystem::exists(sim.socketPath()));
        EXPECT_TRUE(dir.removeIfEmpty());
    }
}

}  // namespace
