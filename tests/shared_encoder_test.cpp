// One encoder shared by two processes: each export holds the encoder's
// cross-process lock (here: flock on the virtual HID directory) for all of
// its exchanges, so neither process takes the other's replies (two processes
// of four threads each: kept_link_test.cpp); the lock is not held while a
// person answers the clock question.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "NorvikReader.h"
#include "support/subprocess.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using norvik::test::EncoderSim;

constexpr const char* kLoginCode = "6C2F9A14";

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
