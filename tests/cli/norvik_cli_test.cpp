// norvik end to end: the program in its own process against
// norvik-encoder-sim in another, with the scene staged through the
// simulator's commands; output, standard error and exit status checked.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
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

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using norvik::test::EncoderSim;
using norvik::test::Subprocess;
using norvik::test::TempDir;

constexpr const char* kLoginCode = "5A17C0DE";
constexpr std::uint8_t kCodeBytes[4] = {0x5A, 0x17, 0xC0, 0xDE};
constexpr auto kRunLimit = std::chrono::seconds(20);
constexpr int kLineWaitMs = 5000;
// The checkout text of hand number 2781, agent 0001, 2019-12-01 01:00:00 UTC.
constexpr const char* kCheckout = "0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60";

struct Finished {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program to its end (killed after kRunLimit), its output in files.
Finished runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& scratch) {
    const fs::path outPath = scratch / "stdout";
    const fs::path errPath = scratch / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Finished run;
    if (spawned != 0) return run;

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
class NorvikCliTest : public ::testing::Test {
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

    Finished norvik(const std::vector<std::string>& args) { return runProgram(NORVIK_CLI_PATH, args, scratch_.path()); }
    void stage(const std::vector<std::string>& scene) {
        for (const std::string& line : scene) {
            const std::string answer = sim_.command(line);
            ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
        }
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

// One subcommand on a staged scene: the exit status, standard output
// (matched as a whole by a regular expression) and a piece of standard error.
struct Case {
    const char* name;
    std::vector<std::string> scene;
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
};

const std::vector<Case> kCases{
    {"read", {"place guest 00A1C30D"}, {"read"}, 0, "00A1C30D\n", ""},
    {"read with nothing on the encoder", {}, {"read"}, 4, "",
     "norvik: read: no wristband on the encoder (status 1) [result 2]"},
    {"a read without login with nothing on the encoder", {}, {"fitness", "read"}, 4, "",
     "no wristband on the encoder (status 1) [result 3]"},
    {"a refusal", {"place guest 00A1C30D", "refuse 6E 9"}, {"locker", "get"}, 5, "",
     "the encoder refused (status 9) [result 11]"},
    {"a wrong login code", {"place guest 00A1C30D", "login-code 01020304"}, {"read"}, 11, "",
     "the card login failed"},
    {"issue fills the number up", {"place guest 00A1C30D"}, {"issue", "a1c30d"}, 0, "00A1C30D\n", ""},
    {"issue on a fitness wristband", {"place fitness 11223344"}, {"issue", "11223344"}, 6, "",
     "not a guest wristband (status 6) [result 8]"},
    {"issue with the encoder's clock an hour ahead", {"place guest 00A1C30D", "clock-offset 3600"},
     {"issue", "00A1C30D"}, 7, "", "the encoder judged the PC's clock wrong"},
    {"issue with a password", {"place guest 00A1C30D"}, {"issue", "00A1C30D", "--password", "4711"}, 0,
     "00A1C30D\n", ""},
    {"clear", {"place guest 00A1C30D"}, {"clear"}, 0, "wristband: 00A1C30D\n", ""},
    {"clear refuses while a locker is set", {"place guest 00A1C30D", "locker 30303137"},
     {"clear", "--check-locker"}, 8, "", "still carries a locker number"},
    {"clear with password", {"place guest 00A1C30D", "password 31323334"}, {"clear", "--password"}, 0,
     "password: 1234\npassword_hex: 31323334\nwristband: 00A1C30D\n", ""},
    {"password", {"place guest 00A1C30D", "password 39383736"}, {"password"}, 0, "9876\n", ""},
    {"locker get", {"place guest 00A1C30D", "locker 30303137"}, {"locker", "get"}, 0, "0017\n", ""},
    {"locker get when empty", {"place guest 00A1C30D", "locker 20202020"}, {"locker", "get"}, 0, "\n", ""},
    {"locker set", {"place guest 00A1C30D"}, {"locker", "set", "17"}, 0, "locker: 0017\n", ""},
    {"locker clear", {"place guest 00A1C30D", "locker 30303137"}, {"locker", "clear"}, 0, "", ""},
    {"vip get", {"place guest 00A1C30D", "vip-room 30303132"}, {"vip", "get"}, 0, "0012\n", ""},
    {"vip set", {"place guest 00A1C30D"}, {"vip", "set", "0012"}, 0, "vip_room: 0012\n", ""},
    {"hand get", {"place guest 00A1C30D", "hand-id 08570256"}, {"hand", "get"}, 0,
     "channel: 2\nchannel_name: female guests\ncheck_ok: false\nhand_number: 0857\nrecord: 08570256\n", ""},
    {"hand set with channel", {"place guest 00A1C30D"}, {"hand", "set", "857", "--channel", "female"}, 0,
     "channel: 2\nchannel_name: female guests\ncheck_ok: true\nhand_number: 0857\nrecord: 0857025D\n", ""},
    {"hand-type get", {"place guest 00A1C30D", "hand-type 3C5A4523"}, {"hand-type", "get"}, 0,
     "check_ok: true\ncustomer: 3C5A\nrecord: 3C5A4523\ntype: 45\ntype_name: guest issue card\n", ""},
    {"hand-type set with the encoder's customer code", {"place guest 00A1C30D"}, {"hand-type", "set", "service-card"},
     0, "check_ok: true\ncustomer: 01A0\nrecord: 01A08021\ntype: 80\ntype_name: service card\n", ""},
    {"fitness read", {"place fitness 11223344", "fitness-locker 00000107"}, {"fitness", "read"}, 0, "00000107\n", ""},
    {"fitness issue", {"place fitness 11223344"}, {"fitness", "issue", "11223344"}, 0, "11223344\n", ""},
    {"fitness clear on a guest wristband", {"place guest 00A1C30D"}, {"fitness", "clear"}, 6, "",
     "not a fitness wristband"},
    {"validity set and the encoder's choice of hours", {"place guest 00A1C30D"}, {"validity", "set", "00A1C30D", "2"},
     0, "00A1C30D\n", ""},
    {"validity get", {"place guest 00A1C30D", "validity 5DE35F80"}, {"validity", "get"}, 0, "2019-12-01 06:36:48\n",
     ""},
    {"em4100 read", {"place guest 00A1C30D", "em4100 0102030405"}, {"em4100", "read"}, 0, "0102030405\n", ""},
    {"em4100 write", {"place guest 00A1C30D"}, {"em4100", "write", "0A0B0C0D0E"}, 0, "em4100: 0A0B0C0D0E\n", ""},
    {"qr make", {"place guest 00A1C30D", "hand-id 27810024"}, {"qr", "make"}, 0, "[0-9A-F]{52}\n", ""},
    {"qr make without a wristband", {}, {"qr", "make"}, 4, "", "no wristband on the encoder"},
    {"qr decode", {}, {"qr", "decode", kCheckout}, 0,
     "agent: 0001\ncheck_ok: true\nhand_number: 2781\ntime: 2019-12-01 01:00:00\n", ""},
    {"qr decode of an altered text", {}, {"qr", "decode", std::string(kCheckout).replace(0, 1, "1")}, 10,
     "agent: .*\ncheck_ok: false\nhand_number: .*\ntime: .*\n", "the check byte of the checkout text differs"},
    {"sound", {}, {"sound", "3"}, 0, "pattern: 3\n", ""},
    {"clock get", {}, {"clock", "get"}, 0, "20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9:]{8}\n", ""},
    {"clock set changes nothing", {}, {"clock", "set"}, 0, "", ""},
    {"eeprom read", {}, {"eeprom", "read", "7"}, 0, "0003\n", ""},
    {"eeprom write", {}, {"eeprom", "write", "0x20", "BEEF"}, 0, "address: 0020\nvalue: BEEF\n", ""},
    {"flash read", {}, {"flash", "read", "2A00"}, 0, "F{32}\n", ""},
    {"flash write", {}, {"flash", "write", "2A10", "12345678"}, 0, "address: 2A10\ndata: 12345678\n", ""},
    {"flash erase", {}, {"flash", "erase", "2A5C"}, 0, "page: 2A00\n", ""},
    {"boot", {}, {"boot"}, 0, "", ""},
    {"info", {}, {"info"}, 0,
     "agent: 0001\nclock: [0-9: -]{19}\ncustomer: 01A0\ndifference_seconds: -?[0-9]+\npc_clock: [0-9: -]{19}\n"
     "version: V2.1\n",
     ""},
    {"missing encoder", {"unplug"}, {"read"}, 3, "", "norvik: read: no encoder found [result 1]"},
    {"missing encoder, maintenance", {"unplug"}, {"eeprom", "read", "7"}, 3, "", "no encoder found"},
    {"silent encoder", {"silent"}, {"sound", "1"}, 11, "", "no reply from the encoder within 2 seconds (status 255)"},
    {"info without an encoder", {"unplug"}, {"info"}, 3, "", "norvik: info: no encoder found [result 1]"},
    {"clock without an encoder", {"unplug"}, {"clock", "get"}, 3, "", "no encoder found"},
    {"clock of a silent encoder", {"silent"}, {"clock", "get"}, 11, "", "no reply from the encoder"},
    {"clock with a wrong echo", {"wrong-echo on"}, {"clock", "get"}, 11, "", "no reply from the encoder"},
};

TEST_F(NorvikCliTest, SubcommandsOnStagedScenes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        stage({"remove", "answer", "plug", "wrong-echo off", "clock-offset 0", "refuse 6E off", std::string("login-code ") + kLoginCode});
        stage(c.scene);
        const Finished run = norvik(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << "stdout: " << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << "stderr: " << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST_F(NorvikCliTest, WritesReachTheEncoder) {
    stage({"place guest 00A1C30D"});
    ASSERT_EQ(norvik({"locker", "set", "17"}).status, 0);
    EXPECT_EQ(norvik({"locker", "get"}).out, "0017\n");
    ASSERT_EQ(norvik({"eeprom", "write", "20", "0102"}).status, 0);
    EXPECT_EQ(norvik({"eeprom", "read", "20"}).out, "0102\n");
    ASSERT_EQ(norvik({"sound", "7"}).status, 0);
    EXPECT_EQ(sim_.command("sounds"), "sounds: 7");
}

// A bad argument: a message that names it, status 2, and not one report to
// the encoder (the trace stays empty).
TEST_F(NorvikCliTest, BadArgumentsSendNothing) {
    stage({"place guest 00A1C30D", "locker 30303137"});
    const std::vector<std::vector<std::string>> bad{
        {"issue", "00A1C30DFF"},
        {"issue", "ZZ"},
        {"issue", "00A1C30D", "--password", "12345"},
        {"locker", "set", "12345"},
        {"locker", "set", "-1"},
        {"hand", "set", "2781", "--channel", "purple"},
        {"hand-type", "set", "bathrobe"},
        {"sound", "256"},
        {"qr", "decode", "0000FE"},
        {"flash", "write", "10", "123"},
        {"eeprom", "read", "12345"},
        {"clear", "--check-locker", "--password"},
        {"locker"},
        {"frobnicate"},
        {"read", "extra"},
    };
    for (const auto& args : bad) {
        std::vector<std::string> traced{"--trace"};
        traced.insert(traced.end(), args.begin(), args.end());
        const Finished run = norvik(traced);
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : std::string()));
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("norvik: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find(" -> "), std::string::npos) << "a report was sent: " << run.err;
    }
    EXPECT_NE(norvik({"issue", "12345678x"}).err.find("bad wristband \"12345678x\": give 1 to 8 hexadecimal digits"),
              std::string::npos);
    EXPECT_EQ(sim_.command("sounds"), "sounds: none");
    EXPECT_EQ(norvik({"locker", "get"}).out, "0017\n");
}

TEST_F(NorvikCliTest, JsonResultsCarryTheVocabulary) {
    stage({"place guest 00A1C30D"});
    const Json read = jsonOf({"read"}, 0);
    EXPECT_EQ(read["job"], "read");
    EXPECT_EQ(read["result"], 0);
    EXPECT_EQ(read["ok"], true);
    EXPECT_EQ(read["outcome"], "done");
    EXPECT_TRUE(read["message"].is_string());
    EXPECT_EQ(read["wristband"], "00A1C30D");

    stage({"remove"});
    const Json refused = jsonOf({"read"}, 4);
    EXPECT_EQ(refused["result"], 2);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["outcome"], "no-wristband");
    EXPECT_EQ(refused["message"], "no wristband on the encoder (status 1)");
    EXPECT_FALSE(refused.contains("wristband"));

    stage({"unplug"});
    const Json info = jsonOf({"info"}, 3);
    EXPECT_EQ(info["outcome"], "no-encoder");
    EXPECT_FALSE(info.contains("clock"));
    stage({"plug"});

    const Json bad = jsonOf({"locker", "set", "12345"}, 2);
    EXPECT_EQ(bad["result"], -1);
    EXPECT_EQ(bad["outcome"], "bad-argument");

    stage({"place guest 00A1C30D", "hand-id 27810024"});
    const Json hand = jsonOf({"hand", "get"}, 0);
    EXPECT_EQ(hand["hand_number"], "2781");
    EXPECT_EQ(hand["channel"], 0);
    EXPECT_EQ(hand["check_ok"], false);

    const Json decoded = jsonOf({"qr", "decode", kCheckout}, 0);
    EXPECT_EQ(decoded["hand_number"], "2781");
    EXPECT_EQ(decoded["agent"], "0001");
    EXPECT_EQ(decoded["time"], "2019-12-01 01:00:00");
}

TEST_F(NorvikCliTest, WatchSeesAWristbandPlacedAndRemoved) {
    Subprocess watch;
    ASSERT_TRUE(watch.start(NORVIK_CLI_PATH, {"watch", "--interval", "50"}, Subprocess::Input::DevNull));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stage({"place guest 00A1C30D"});
    EXPECT_EQ(watch.readLine(kLineWaitMs), std::optional<std::string>("placed 00A1C30D"));
    stage({"remove"});
    EXPECT_EQ(watch.readLine(kLineWaitMs), std::optional<std::string>("removed 00A1C30D"));
    stage({"place fitness 11223344"});
    EXPECT_EQ(watch.readLine(kLineWaitMs), std::optional<std::string>("placed 11223344"));
    EXPECT_EQ(watch.stop(), std::optional<int>(0)) << "an interrupted watch ends by itself";
}

TEST_F(NorvikCliTest, WatchInJsonGivesOneObjectPerEvent) {
    Subprocess watch;
    ASSERT_TRUE(watch.start(NORVIK_CLI_PATH, {"--json", "watch", "--interval", "50"}, Subprocess::Input::DevNull));
    stage({"place guest 00A1C30D"});
    const auto line = watch.readLine(kLineWaitMs);
    ASSERT_TRUE(line);
    const Json event = Json::parse(*line);
    EXPECT_EQ(event["event"], "placed");
    EXPECT_EQ(event["wristband"], "00A1C30D");
    EXPECT_EQ(event["result"], 0);
}

// The trace shows every frame of an issue (login, issue, sound and their
// replies) and never one byte of the card-login code in its place.
TEST_F(NorvikCliTest, TraceShowsTheFramesButNotTheLoginCode) {
    stage({"place guest 00A1C30D"});
    const Finished run = norvik({"--trace", "issue", "00A1C30D"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.err);
    std::string line;
    std::vector<std::string> sent;
    int received = 0;
    const std::regex frame("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (->|<-)(( [0-9A-F]{2}){20})");
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, frame)) << line;
        if (match[1] == "->") {
            sent.push_back(match[2]);
        } else {
            ++received;
        }
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(sent[0].substr(0, 21), " 01 7A 00 00 00 00 40");
    EXPECT_EQ(sent[1].substr(0, 18), " 01 91 01 0D C3 A1");
    for (const std::string& report : sent) {
        for (std::size_t i = 0; i < 4; ++i) {
            char code[4];
            std::snprintf(code, sizeof code, " %02X", kCodeBytes[i]);
            EXPECT_NE(report.substr(3 * (2 + i), 3), code) << report;
        }
    }
    EXPECT_EQ(run.err.find("5A 17 C0 DE"), std::string::npos);
}

TEST_F(NorvikCliTest, QrPngDecodesBackToTheCheckoutText) {
    stage({"place guest 00A1C30D", "hand-id 27810024"});
    const fs::path png = scratch_ / "checkout.png";
    const Finished made = norvik({"qr", "make", "--png", png.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string text = made.out.substr(0, 52);
    const Finished zbar = runProgram("/usr/bin/zbarimg", {"--quiet", "--raw", png.string()}, scratch_.path());
    EXPECT_EQ(zbar.out, text + "\n");

    const Json decoded = jsonOf({"qr", "decode", text}, 0);
    EXPECT_EQ(decoded["hand_number"], "2781");

    const fs::path svg = scratch_ / "checkout.svg";
    ASSERT_EQ(norvik({"qr", "make", "--svg", svg.string(), "--draw"}).status, 0);
    EXPECT_NE(fileText(svg).find("<svg"), std::string::npos);
    EXPECT_EQ(norvik({"qr", "make", "--png", scratch_ / "no/such.png"}).status, 1);
}

TEST_F(NorvikCliTest, DoctorReportsWithoutShowingTheCode) {
    const Finished run = norvik({"doctor"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("encoder found by the library"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("encoder(socket)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("card-login code (NORVIK_CARD_LOGIN_CODE): valid"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("library: "), std::string::npos);
    EXPECT_EQ(run.out.find(kLoginCode), std::string::npos);

    stage({"unplug"});
    ::setenv("NORVIK_CARD_LOGIN_CODE", "nonsense", 1);
    const Json json = jsonOf({"doctor"}, 3);
    EXPECT_EQ(json["encoder_found"], false);
    EXPECT_EQ(json["login_code"], "invalid");
    EXPECT_TRUE(json["virtual_hid_dir"]["entries"].empty());
}

TEST_F(NorvikCliTest, HelpDescribesEverySubcommand) {
    const Finished list = norvik({"--list-commands"});
    ASSERT_EQ(list.status, 0);
    const Finished help = norvik({"--help"});
    ASSERT_EQ(help.status, 0);
    std::istringstream names(list.out);
    std::string name;
    int count = 0;
    while (std::getline(names, name)) {
        ++count;
        EXPECT_NE(help.out.find("  " + name), std::string::npos) << name;
    }
    EXPECT_GT(count, 30);
}

}  // namespace
