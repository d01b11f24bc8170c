// One encoder shared by two processes: each export holds the encoder's
// cross-process lock (here: flock on the virtual HID directory) for all of
// its exchanges, so neither process takes the other's replies; the lock is
// not held while a person answers the clock question.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "NorvikReader.h"
#include "support/subprocess.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using norvik::test::EncoderSim;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLoginCode = "6C2F9A14";
constexpr auto kHammerTime = std::chrono::seconds(3);
constexpr int kFewestCalls = 50;  // fewer, and the two hardly overlapped

// What one export should give: result 0 and these bytes.
struct Job {
    const char* name;
    std::function<std::int32_t(std::uint8_t*)> call;
    Bytes expected;
};

struct Tally {
    int calls = 0;
    int wrong = 0;
};

// Calls the jobs in turn until the time is up; a call is wrong unless it
// returns 0 with the expected bytes.
Tally hammer(const std::vector<Job>& jobs) {
    Tally tally;
    const auto end = std::chrono::steady_clock::now() + kHammerTime;
    while (std::chrono::steady_clock::now() < end) {
        for (const Job& job : jobs) {
            std::array<std::uint8_t, 32> buffer{};
            const std::int32_t result = job.call(buffer.data());
            ++tally.calls;
            if (result != 0 || !std::equal(job.expected.begin(), job.expected.end(), buffer.begin())) ++tally.wrong;
        }
    }
    return tally;
}

Bytes answerOf(const std::function<std::int32_t(std::uint8_t*)>& call, std::size_t size) {
    std::array<std::uint8_t, 32> buffer{};
    EXPECT_EQ(call(buffer.data()), 0);
    return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(size));
}

// Whether another open file of the directory can take its flock now.
bool directoryLockIsFree(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class SharedEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvik-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("NORVIK_CARD_LOGIN_CODE", kLoginCode, 1);
        ASSERT_TRUE(sim_.start(dir_));
        ::setenv("NORVIK_VIRTUAL_HID_DIR", dir_.c_str(), 1);
        ASSERT_EQ(sim_.command("place guest 00A1C30D"), "ok: guest 00A1C30D on the antenna");
        ASSERT_EQ(sim_.command("hand-id 278102A4").rfind("ok", 0), 0u);
    }
    void TearDown() override {
        CloseReader();
        ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
        ::unsetenv("NORVIK_CARD_LOGIN_CODE");
        sim_.stop();
        std::filesystem::remove_all(dir_);
    }

    std::string dir_;
    EncoderSim sim_{NORVIK_ENCODER_SIM_PATH};
};

// Reader information and configuration in one process, card exports with
// their login in the other, all at once on one encoder.
TEST_F(SharedEncoderTest, TwoProcessesGetOnlyTheirOwnReplies) {
    const std::vector<Job> maintenance{
        {"GetReaderVersion_Ext", GetReaderVersion_Ext, answerOf(GetReaderVersion_Ext, 17)},
        {"READ_HWEEPROM", [](std::uint8_t* b) { return READ_HWEEPROM(7, b); },
         answerOf([](std::uint8_t* b) { return READ_HWEEPROM(7, b); }, 2)},
        {"GetFlashData", [](std::uint8_t* b) { return GetFlashData(0x100, b); },
         answerOf([](std::uint8_t* b) { return GetFlashData(0x100, b); }, 16)},
    };
    const std::vector<Job> cards{
        {"ReadRFID", ReadRFID, Bytes{0x00, 0xA1, 0xC3, 0x0D}},
        {"GetHandId", GetHandId, answerOf(GetHandId, 4)},
        {"GetLocker", GetLocker, answerOf(GetLocker, 4)},
    };
    CloseReader();

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        const Tally tally = hammer(maintenance);
        const int numbers[2] = {tally.calls, tally.wrong};
        const bool sent = ::write(report[1], numbers, sizeof numbers) == static_cast<ssize_t>(sizeof numbers);
        ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    const Tally ours = hammer(cards);
    int theirs[2] = {0, -1};
    const bool received = ::read(report[0], theirs, sizeof theirs) == static_cast<ssize_t>(sizeof theirs);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(ours.wrong, 0) << "of " << ours.calls << " card calls";
    EXPECT_EQ(theirs[1], 0) << "of " << theirs[0] << " maintenance calls";
    EXPECT_GE(ours.calls, kFewestCalls);
    EXPECT_GE(theirs[0], kFewestCalls);
}

// Another holder of the lock makes an export wait for it, and an export
// holds it only while it runs.
TEST_F(SharedEncoderTest, ExportWaitsForTheLockAndLeavesItFree) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        const timespec hold{0, 300 * 1000 * 1000};
        ::nanosleep(&hold, nullptr);
        released = true;
        ::close(fd);
    });
    std::array<std::uint8_t, 2> word{};
    EXPECT_EQ(READ_HWEEPROM(7, word.data()), 0);
    EXPECT_TRUE(released) << "the export ran while another process held the encoder";
    holder.join();
    EXPECT_TRUE(directoryLockIsFree(dir_));
}

// The clock question blocks until a person answers: meanwhile other
// processes may use the encoder.
std::string askingDir;
int questions = 0;
bool freeDuringQuestion = false;

TEST_F(SharedEncoderTest, LockIsFreeWhileTheClockQuestionIsOpen) {
    ASSERT_EQ(sim_.command("clock-offset 3600").rfind("ok", 0), 0u);
    askingDir = dir_;
    SetQuestionHandler([](const char*, const char*) -> std::int32_t {
        ++questions;
        freeDuringQuestion = directoryLockIsFree(askingDir);
        return 7;
    });
    std::array<std::uint8_t, 4> uid{0x00, 0xA1, 0xC3, 0x0D};
    EXPECT_EQ(SetCard(uid.data()), 7);
    SetQuestionHandler(nullptr);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(freeDuringQuestion);
}

}  // namespace
