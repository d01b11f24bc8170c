// norvik end to end: the program in its own process (as this user or as
// another) against norvik-encoder-sim in another, with the scene staged
// through the simulator's commands; output, standard error and exit status
// kept for the checks.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

#ifndef NORVIK_CLI_PATH
#error "the build must define NORVIK_CLI_PATH"
#endif
#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

extern char** environ;

namespace norvik::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline constexpr const char* kLoginCode = "5A17C0DE";
inline constexpr auto kRunLimit = std::chrono::seconds(20);
// The user a second user's runs take ("nobody"), when the tests run as root.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

struct Finished {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

inline std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `argv` with its output in the files; as the other user when
// `otherUser` (which needs root: fork, drop to the user, exec).
inline pid_t startProgram(std::vector<char*>& argv, const fs::path& outPath, const fs::path& errPath, bool otherUser) {
    if (!otherUser) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = in < 0 || out < 0 || err < 0 ? -1 : ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            ::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    for (const int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    return pid;
}

// Runs a program to its end (killed after kRunLimit), its output in files.
inline Finished runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& scratch,
                           bool otherUser = false) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const fs::path outPath = scratch / "stdout";
    const fs::path errPath = scratch / "stderr";
    Finished run;
    const pid_t pid = startProgram(argv, outPath, errPath, otherUser);
    if (pid < 0) return run;

    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            ADD_FAILURE() << program << " did not end within the limit";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
    run.out = fileText(outPath);
    run.err = fileText(errPath);
    return run;
}

// Both sides take the card-login code from the environment; the simulator
// is also told it on its input, for a simulator that predates the variable.
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("NORVIK_CARD_LOGIN_CODE", kLoginCode, 1);
        ::setenv("TZ", "UTC0", 1);
        fs::create_directory(scratch_ / "encoder");
        ::setenv("NORVIK_VIRTUAL_HID_DIR", (scratch_ / "encoder").c_str(), 1);
        ASSERT_TRUE(sim_.start(scratch_ / "encoder"));
        ASSERT_EQ(sim_.command(std::string("login-code ") + kLoginCode).rfind("ok", 0), 0u);
    }
    void TearDown() override {
        sim_.stop();
        ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
        ::unsetenv("NORVIK_CARD_LOGIN_CODE");
    }

    Finished norvik(const std::vector<std::string>& args, bool otherUser = false) {
        return runProgram(NORVIK_CLI_PATH, args, scratch_.path(), otherUser);
    }
    void stage(const std::vector<std::string>& scene) {
        for (const std::string& line : scene) {
            const std::string answer = sim_.command(line);
            ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
        }
    }
    // Back to an encoder that answers, with nothing on it.
    void restage() {
        stage({"remove", "answer", "plug", "wrong-echo off", "delay 0", "clock-offset 0", "refuse 6E off",
               std::string("login-code ") + kLoginCode});
    }
    Json jsonOf(const std::vector<std::string>& args, int expectedStatus) {
        std::vector<std::string> all{"--json"};
        all.insert(all.end(), args.begin(), args.end());
        const Finished run = norvik(all);
        EXPECT_EQ(run.status, expectedStatus) << run.out << run.err;
        const Json result = Json::parse(run.out, nullptr, false);
        EXPECT_FALSE(result.is_discarded()) << run.out;
        return result;
    }

    TempDir scratch_;
    EncoderSim sim_{NORVIK_ENCODER_SIM_PATH};
};

}  // namespace norvik::test
