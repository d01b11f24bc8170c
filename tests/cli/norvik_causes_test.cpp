// Every failure of norvik names its cause and what to do. One table of
// situations made with the simulator (and with a second user where access
// is the matter): the export's result code (as it always was), the
// library's cause, the exit status, the message and the remedy; plain
// output says what the JSON says. Then an encoder pulled out during the
// exchange, which needs a course of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

using norvik::test::Finished;
using norvik::test::Json;
using norvik::test::Subprocess;
using norvik::test::kLoginCode;
namespace fs = std::filesystem;

constexpr int kLineWaitMs = 8000;
// Long enough that the encoder is pulled out before it answers.
constexpr int kReplyDelayMs = 1900;
constexpr auto kAfterSend = std::chrono::milliseconds(300);

// Who runs norvik, and how the way to the simulator is set for that user.
enum class Access {
    Own,            // this user, everything open
    ClosedDir,      // another user; the scratch directory (0700) lies on the way
    ForeignSocket,  // another user; the way is open, the socket (0755) is not writable
};

struct Situation {
    const char* name;
    std::vector<std::string> scene;
    std::optional<const char*> loginCode;  // nullopt: the variable is unset
    Access access;
    std::vector<std::string> args;
    int result;           // the export's result code
    const char* cause;    // the library's cause, by name
    int status;           // norvik's exit status
    const char* message;  // a piece of the message; {dir} stands for the scratch directory
    const char* remedy;   // a piece of the remedy
};

const std::vector<Situation> kSituations{
    {"silent encoder", {"place guest 00A1C30D", "silent"}, kLoginCode, Access::Own, {"read"}, 2, "no-reply", 11,
     "no reply from the encoder within 2 s", "USB cable"},
    {"silent encoder, maintenance", {"silent"}, kLoginCode, Access::Own, {"eeprom", "read", "7"}, 257, "no-reply", 11,
     "no reply from the encoder within 2 s", "USB cable"},
    {"wrong echo", {"place guest 00A1C30D", "wrong-echo on"}, kLoginCode, Access::Own, {"read"}, 2, "wrong-echo", 11,
     "the encoder's answer did not match the command", "repeat the job"},
    {"refused", {"place guest 00A1C30D", "refuse 6E 9"}, kLoginCode, Access::Own, {"locker", "get"}, 11, "refused", 5,
     "the encoder refused (status 9)", "try another wristband"},
    {"login refused", {"place guest 00A1C30D", "login-code 01020304"}, kLoginCode, Access::Own, {"read"}, 2,
     "login-refused", 11, "the card login was refused", "login-code status"},
    {"no login code", {"place guest 00A1C30D"}, std::nullopt, Access::Own, {"read"}, 2, "no-login-code", 11,
     "no card-login code is configured (NORVIK_CARD_LOGIN_CODE or /etc/norvik/reader.conf)",
     "sudo norvik login-code set"},
    {"an invalid login code", {"place guest 00A1C30D"}, "C0DE", Access::Own, {"read"}, 2, "no-login-code", 11,
     "NORVIK_CARD_LOGIN_CODE is set, but not to 8 hex digits", "correct it"},
    {"no login code, checkout", {"place guest 00A1C30D", "hand-id 278100A6"}, std::nullopt, Access::Own,
     {"qr", "make"}, 2, "no-login-code", 11, "no card-login code is configured", "sudo norvik login-code set"},
    {"nothing on the encoder", {}, kLoginCode, Access::Own, {"read"}, 2, "login-refused", 4,
     "no wristband on the encoder (status 1)", "lay the wristband"},
    {"fitness read on a guest wristband", {"place guest 00A1C30D"}, kLoginCode, Access::Own, {"fitness", "read"}, 8,
     "refused", 6, "not a fitness wristband", "lay a fitness wristband"},
    {"the encoder's clock an hour ahead", {"place guest 00A1C30D", "clock-offset 3600"}, kLoginCode, Access::Own,
     {"issue", "00A1C30D"}, 7, "refused", 7, "the encoder judged the PC's clock wrong", "set the PC's clock"},
    {"unplugged", {"unplug"}, kLoginCode, Access::Own, {"eeprom", "read", "7"}, 1, "no-encoder", 3,
     "no encoder socket in the virtual HID directory {dir}/encoder", "start the simulator"},
    {"a directory on the way closed to the user", {"place guest 00A1C30D"}, kLoginCode, Access::ClosedDir,
     {"eeprom", "read", "7"}, 1, "open-failed", 3, "permission denied on {dir} (owner root, mode 0700): see /usr/share/doc/norvik/access.md",
     "let nobody read and enter {dir}"},
    {"the simulator's socket of another user", {"place guest 00A1C30D"}, kLoginCode, Access::ForeignSocket,
     {"eeprom", "read", "7"}, 1, "open-failed", 3,
     "permission denied on {dir}/encoder/encoder (owner root, mode 0755): see /usr/share/doc/norvik/access.md",
     "start the simulator as nobody"},
};

std::string withDir(std::string text, const std::string& dir) {
    const std::string mark = "{dir}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + dir.size()))
        text.replace(at, mark.size(), dir);
    return text;
}

class NorvikCausesTest : public norvik::test::CliFixture {
protected:
    void TearDown() override {
        fs::permissions(scratch_.path(), fs::perms::owner_all);
        CliFixture::TearDown();
    }
    void setLoginCode(const std::optional<const char*>& code) {
        if (code) {
            ::setenv("NORVIK_CARD_LOGIN_CODE", *code, 1);
        } else {
            ::unsetenv("NORVIK_CARD_LOGIN_CODE");
        }
    }
    // The way to the simulator as the situation wants it.
    void setAccess(Access access) {
        const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(scratch_.path(), access == Access::ForeignSocket ? open : fs::perms::owner_all);
        std::error_code unplugged;
        fs::permissions(sim_.socketPath(), open, unplugged);
    }
};

TEST_F(NorvikCausesTest, EveryFailureNamesItsCauseAndWhatToDo) {
    const bool root = ::geteuid() == 0;
    for (const Situation& s : kSituations) {
        SCOPED_TRACE(s.name);
        if (s.access != Access::Own && !root) {
            std::cout << "skipped (needs root for a second user): " << s.name << '\n';
            continue;
        }
        restage();
        stage(s.scene);
        setLoginCode(s.loginCode);
        setAccess(s.access);
        const bool other = s.access != Access::Own;

        std::vector<std::string> jsonArgs{"--json"};
        jsonArgs.insert(jsonArgs.end(), s.args.begin(), s.args.end());
        const Finished json = norvik(jsonArgs, other);
        EXPECT_EQ(json.status, s.status) << json.out << json.err;
        EXPECT_EQ(json.err, "") << "with --json only JSON";
        const Json out = Json::parse(json.out, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << json.out;
        EXPECT_EQ(out["result"], s.result);
        EXPECT_EQ(out["cause"]["name"], s.cause) << out["cause"].dump();
        EXPECT_TRUE(out["cause"]["code"].is_number_integer());
        EXPECT_TRUE(out["cause"]["text"].is_string());
        const std::string message = out["message"].get<std::string>();
        const std::string remedy = out["remedy"].get<std::string>();
        EXPECT_NE(message.find(withDir(s.message, scratch_.path())), std::string::npos) << message;
        EXPECT_NE(remedy.find(withDir(s.remedy, scratch_.path())), std::string::npos) << remedy;
        if (std::string(s.cause) == "no-reply") {
            EXPECT_EQ(message.find("login"), std::string::npos) << "a silent encoder is no login failure";
        }

        // Plain: the same message and remedy on standard error, nothing on
        // standard output.
        const Finished plain = norvik(s.args, other);
        EXPECT_EQ(plain.status, s.status);
        EXPECT_EQ(plain.out, "");
        const std::string job = out["job"].get<std::string>();
        EXPECT_EQ(plain.err, "norvik: " + job + ": " + message + " [result " + std::to_string(s.result) +
                                 "]\nnorvik: what to do: " + remedy + "\n");
        setLoginCode(kLoginCode);
    }
}

// The encoder is pulled out while the library waits for its answer: the
// answer it sends later never comes, and the job says the encoder went.
TEST_F(NorvikCausesTest, AnEncoderPulledOutDuringTheJob) {
    stage({"delay " + std::to_string(kReplyDelayMs)});
    Subprocess run;
    const std::string command = std::string("exec ") + NORVIK_CLI_PATH + " --json --trace eeprom read 7 2>&1";
    ASSERT_TRUE(run.start("/bin/sh", {"-c", command}, Subprocess::Input::DevNull));
    std::optional<std::string> line;
    do {
        line = run.readLine(kLineWaitMs);
    } while (line && line->find("\"sent\"") == std::string::npos);
    ASSERT_TRUE(line) << "the command was never sent";
    std::this_thread::sleep_for(kAfterSend);
    stage({"unplug"});
    do {
        line = run.readLine(kLineWaitMs);
    } while (line && line->find("\"job\"") == std::string::npos);
    ASSERT_TRUE(line) << "no result";
    const Json out = Json::parse(*line);
    EXPECT_EQ(out["result"], 257);
    EXPECT_EQ(out["cause"]["name"], "disconnected") << out.dump();
    EXPECT_EQ(out["message"], "the encoder was disconnected during the job");
    EXPECT_EQ(run.waitForExit(kLineWaitMs), std::optional<int>(11));
}

}  // namespace
