// norvik end to end: each subcommand on a staged scene of the simulator,
// JSON, watch, trace, the QR symbol and the doctor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <fstream>
#include <cctype>
#include <ctime>
#include <regex>

#include "cli/cli_harness.h"

namespace {

using norvik::test::Finished;
using norvik::test::Json;
using norvik::test::Subprocess;
using norvik::test::fileText;
using norvik::test::kLoginCode;
using norvik::test::runProgram;
namespace fs = std::filesystem;

// The trace test looks for these bytes where the login frame carries its code. They must be the
// bytes of kLoginCode; otherwise that test would pass whatever the trace shows.
constexpr std::uint8_t kCodeBytes[4] = {0x5A, 0x17, 0xC0, 0xDE};
// The longest wait for one line from watch, far above the 50 ms interval the tests give it, so
// that a busy machine does not fail them.
constexpr int kLineWaitMs = 5000;
constexpr int kSilentWaitMs = 8000;  // the 2 s reply wait and then some
// The checkout text of hand number 2781, agent 0001, 2019-12-01 01:00:00 UTC.
constexpr const char* kCheckout = "0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60";

// Adds nothing to its base; it gives these tests a suite name of their own. The helpers used
// below, such as stage() and norvik(), and the members sim_ and scratch_ are inherited.
class NorvikCliTest : public norvik::test::CliFixture {};

// Normal output has no blank lines and no blanks at the end of a line.
void expectTidy(const std::string& text) {
    // getline drops the newline that ends a line, so a text that ends in one newline has no blank
    // line after it, and an empty text passes without a single check.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_FALSE(line.empty()) << "a blank line in:\n" << text;
        // EXPECT_FALSE above does not stop the test, so an empty line gets here too; back() on an
        // empty string is undefined, hence the first condition.
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "a blank at the end of: " << line;
    }
}

// One subcommand on a staged scene: the exit status, standard output
// (matched as a whole by a regular expression) and a piece of standard error.
struct Case {
    const char* name;
    std::vector<std::string> scene;
    std::vector<std::string> args;
    int status;
    // An empty expression matches nothing but empty output, so a row that gives "" demands silence
    // on standard output.
    const char* out;
    // Plain text, not an expression. An empty piece is found in any text and so demands nothing by
    // itself.
    const char* err;
};

// The scenes hold raw bytes, the output what they mean: locker 30303137 is the ASCII text 0017,
// and 20202020 is four blanks, printed as nothing. A good hand or hand-type record ends in the XOR
// of its first three bytes: 08^57^02 is 5D, so 0857025D passes and 08570256 does not. Validity
// 5DE35F80 is 1575182208 seconds since 1970, that is 2019-12-01 06:36:48 UTC. The altered checkout
// text still has its fields printed, but their values are left open with ".*".
const std::vector<Case> kCases{
    {"read", {"place guest 00A1C30D"}, {"read"}, 0, "00A1C30D\n", ""},
    {"read with nothing on the encoder", {}, {"read"}, 4, "",
     "norvik: read: no wristband on the encoder (status 1) [result 2]"},
    {"a read without login with nothing on the encoder", {}, {"fitness", "read"}, 4, "",
     "no wristband on the encoder (status 1) [result 3]"},
    {"a refusal", {"place guest 00A1C30D", "refuse 6E 9"}, {"locker", "get"}, 5, "",
     "the encoder refused (status 9) [result 11]"},
    {"a wrong login code", {"place guest 00A1C30D", "login-code 01020304"}, {"read"}, 11, "",
     "the card login was refused"},
    {"issue fills the number up", {"place guest 00A1C30D"}, {"issue", "a1c30d"}, 0, "00A1C30D\n", ""},
    {"issue on a fitness wristband", {"place fitness 11223344"}, {"issue", "11223344"}, 6, "",
     "not a guest wristband (status 6) [result 8]"},
    {"issue with the encoder's clock an hour ahead", {"place guest 00A1C30D", "clock-offset 3600"},
     {"issue", "00A1C30D"}, 7, "", "the encoder judged the PC's clock wrong"},
    {"issue with a password", {"place guest 00A1C30D"}, {"issue", "00A1C30D", "--password", "4711"}, 0,
     "00A1C30D\n", ""},
    {"clear", {"place guest 00A1C30D"}, {"clear"}, 0, "00A1C30D\n", ""},
    {"clear --check-locker without a locker number", {"place guest 00A1C30D"}, {"clear", "--check-locker"}, 0,
     "00A1C30D\n", ""},
    {"clear refuses while a locker is set", {"place guest 00A1C30D", "locker 30303137"},
     {"clear", "--check-locker"}, 8, "", "still carries a locker number"},
    {"clear with password", {"place guest 00A1C30D", "password 31323334"}, {"clear", "--password"}, 0,
     "password: 1234\npassword_hex: 31323334\nwristband: 00A1C30D\n", ""},
    {"password", {"place guest 00A1C30D", "password 39383736"}, {"password"}, 0, "9876\n", ""},
    {"locker get", {"place guest 00A1C30D", "locker 30303137"}, {"locker", "get"}, 0, "0017\n", ""},
    {"locker get when empty", {"place guest 00A1C30D", "locker 20202020"}, {"locker", "get"}, 0, "", ""},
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
    {"qr make", {"place guest 00A1C30D", "hand-id 278100A6"}, {"qr", "make"}, 0, "[0-9A-F]{52}\n", ""},
    {"qr make without a wristband", {}, {"qr", "make"}, 4, "", "no wristband on the encoder"},
    {"qr make on a hand record that fails its check", {"place guest 00A1C30D", "hand-id 27810024"}, {"qr", "make"},
     12, "", "hand-number record is not four decimal digits"},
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
    {"missing encoder", {"unplug"}, {"read"}, 3, "",
     "norvik: read: no encoder socket in the virtual HID directory "},
    {"missing encoder, maintenance", {"unplug"}, {"eeprom", "read", "7"}, 3, "", "no encoder socket"},
    {"silent encoder", {"silent"}, {"sound", "1"}, 11, "", "no reply from the encoder within 2 s [result 255]"},
    {"info without an encoder", {"unplug"}, {"info"}, 3, "", "norvik: info: no encoder socket"},
    {"clock without an encoder", {"unplug"}, {"clock", "get"}, 3, "", "no encoder socket"},
    {"clock of a silent encoder", {"silent"}, {"clock", "get"}, 11, "", "no reply from the encoder"},
    {"clock with a wrong echo", {"wrong-echo on"}, {"clock", "get"}, 11, "", "no reply from the encoder"},
};

TEST_F(NorvikCliTest, SubcommandsOnStagedScenes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave the encoder unplugged, silent or with a wrong echo, so each row
        // starts from a fresh scene before its own commands are staged.
        restage();
        stage(c.scene);
        const Finished run = norvik(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // regex_match must cover the whole output, the last newline included. A dot does not match
        // a newline, so each ".*" in the table stays within its line.
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << "stdout: " << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << "stderr: " << run.err;
        // The empty err of the successful rows would be found in any text; this is what demands
        // that a success leaves standard error empty.
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
        }
        expectTidy(run.out);
        expectTidy(run.err);
    }
}

// Each value is read back by a second run of norvik, so it must have reached the simulator and
// cannot come from the memory of the run that wrote it.
TEST_F(NorvikCliTest, WritesReachTheEncoder) {
    stage({"place guest 00A1C30D"});
    ASSERT_EQ(norvik({"locker", "set", "17"}).status, 0);
    EXPECT_EQ(norvik({"locker", "get"}).out, "0017\n");
    ASSERT_EQ(norvik({"eeprom", "write", "20", "0102"}).status, 0);
    EXPECT_EQ(norvik({"eeprom", "read", "20"}).out, "0102\n");
    ASSERT_EQ(norvik({"sound", "7"}).status, 0);
    // norvik has no way to read a sound back, so the simulator itself is asked what it played.
    EXPECT_EQ(sim_.command("sounds"), "sounds: 7");
}

// A bad argument: a message that names it, status 2, and not one report to
// the encoder (the trace stays empty).
TEST_F(NorvikCliTest, BadArgumentsSendNothing) {
    // The locker number is there to be read again at the end: had one of the refused "locker set"
    // rows got through, it would no longer be 0017.
    stage({"place guest 00A1C30D", "locker 30303137"});
    // Most rows miss a limit by little: ten hex digits for a wristband of at most eight, five
    // characters for a four-character password or locker, 256 for a one-byte pattern, an odd
    // number of hex digits for flash. The two options of clear are each accepted alone and refused
    // together.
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
        // The trace goes to standard error, where each frame sent has an arrow to the right; that
        // makes a missing arrow proof that nothing was sent.
        std::vector<std::string> traced{"--trace"};
        traced.insert(traced.end(), args.begin(), args.end());
        const Finished run = norvik(traced);
        // Names the row by its first two words; a row of one word has no args[1] to read.
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : std::string()));
        EXPECT_EQ(run.status, 2) << run.err;
        // The message must come first on standard error, with no trace line before it.
        EXPECT_EQ(run.err.rfind("norvik: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find(" -> "), std::string::npos) << "a report was sent: " << run.err;
    }
    EXPECT_NE(norvik({"issue", "12345678x"}).err.find("bad wristband \"12345678x\": give 1 to 8 hexadecimal digits"),
              std::string::npos);
    // The encoder's side of the same claim, asked after all the rows: no sound was played, and
    // below, the locker number is the one staged.
    EXPECT_EQ(sim_.command("sounds"), "sounds: none");
    EXPECT_EQ(norvik({"locker", "get"}).out, "0017\n");
}

// The result is the code of the library's export, the status is norvik's own: a read of an empty
// encoder has result 2 and exit status 4. The outcome is the word for the status, the same from
// one subcommand to the next.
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
    // A value that was not read is left out altogether, not given as an empty text, so a caller
    // may ask for the key.
    EXPECT_FALSE(refused.contains("wristband"));

    stage({"unplug"});
    const Json info = jsonOf({"info"}, 3);
    EXPECT_EQ(info["outcome"], "no-encoder");
    EXPECT_FALSE(info.contains("clock"));
    // The hand record further down needs the encoder back.
    stage({"plug"});

    const Json bad = jsonOf({"locker", "set", "12345"}, 2);
    // No export ran, so there is no result code of one to give; -1 stands apart from 0 and from
    // the positive codes of failed jobs.
    EXPECT_EQ(bad["result"], -1);
    EXPECT_EQ(bad["outcome"], "bad-argument");

    stage({"place guest 00A1C30D", "hand-id 27810024"});  // its check byte is wrong
    // A wrong check byte is no failure for "hand get": it prints the record, says check_ok false
    // and exits 0. The same record makes "qr make" fail with status 12. Here 27^81^00 is A6, while
    // the record ends in 24.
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
    // Leaves time for a few polls of the empty encoder. The first line read must be the placing,
    // so watch may print nothing about an encoder that was empty from the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stage({"place guest 00A1C30D"});
    EXPECT_EQ(watch.readLine(kLineWaitMs), std::optional<std::string>("placed 00A1C30D"));
    stage({"remove"});
    // The wristband is gone when this is printed, so watch has to remember the number it read
    // last.
    EXPECT_EQ(watch.readLine(kLineWaitMs), std::optional<std::string>("removed 00A1C30D"));
    // A fitness wristband is reported the same way as a guest one.
    stage({"place fitness 11223344"});
    EXPECT_EQ(watch.readLine(kLineWaitMs), std::optional<std::string>("placed 11223344"));
    // Status 0 means that watch caught the interrupt and returned from its loop; an empty optional
    // or another status would mean that it did not end in order.
    EXPECT_EQ(watch.stop(), std::optional<int>(0)) << "an interrupted watch ends by itself";
}

TEST_F(NorvikCliTest, WatchInJsonGivesOneObjectPerEvent) {
    Subprocess watch;
    ASSERT_TRUE(watch.start(NORVIK_CLI_PATH, {"--json", "watch", "--interval", "50"}, Subprocess::Input::DevNull));
    // There is no pause before this one, so the wristband may lie there before or after the first
    // poll; the event is "placed" in both cases.
    stage({"place guest 00A1C30D"});
    const auto line = watch.readLine(kLineWaitMs);
    // The optional is empty when no line came in time, and reading it then would be undefined, so
    // the test has to stop here.
    ASSERT_TRUE(line);
    const Json event = Json::parse(*line);
    EXPECT_EQ(event["event"], "placed");
    EXPECT_EQ(event["wristband"], "00A1C30D");
    EXPECT_EQ(event["result"], 0);

    // watch reads without a card login: a silent encoder is reported as
    // such, once, never as a login failure; then it answers again.
    stage({"silent"});
    // The error can come no sooner than the encoder's reply wait of 2 s runs out, hence the longer
    // limit.
    const auto error = watch.readLine(kSilentWaitMs);
    ASSERT_TRUE(error);
    const Json failed = Json::parse(*error);
    EXPECT_EQ(failed["event"], "error");
    EXPECT_EQ(failed["cause"]["name"], "no-reply");
    EXPECT_EQ(failed["message"], "no reply from the encoder within 2 s");
    // The whole line is searched in lower case, so that "login" is caught in whichever field and
    // spelling it appears.
    std::string lower = *error;
    // tolower is undefined for negative values, and a plain char may be negative for bytes above
    // 7F; the parameter type prevents that.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("login"), std::string::npos) << *error;
    stage({"answer"});
    // The next line has to be the recovery; a second error line for the same silence would be read
    // here instead and fail the test.
    const auto recovered = watch.readLine(kSilentWaitMs);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(Json::parse(*recovered)["event"], "recovered");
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
    // Group 1 is the direction, group 2 the twenty bytes of the report. Each byte takes three
    // characters, a blank and two digits, and the positions further down count on that.
    const std::regex frame("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (->|<-)(( [0-9A-F]{2}){20})");
    const std::regex cause("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} cause 0: done");
    int causes = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        // Tried before the frame expression, which this line does not match and which would end
        // the test.
        if (std::regex_match(line, cause)) {  // after the frames, the cause of the last export
            ++causes;
            continue;
        }
        // Once the cause has been printed no frame may follow, so the exchange must be complete by
        // then.
        ASSERT_EQ(causes, 0) << "a frame after the cause: " << line;
        ASSERT_TRUE(std::regex_match(line, match, frame)) << line;
        if (match[1] == "->") {
            sent.push_back(match[2]);
        } else {
            ++received;
        }
    }
    // Login, issue and sound, each with one reply. It has to be an ASSERT because sent[0] and
    // sent[1] are read below.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(causes, 1);
    // Seven bytes of three characters each. The four 00 after 7A stand where the login code goes
    // out; the byte after them is shown as sent.
    EXPECT_EQ(sent[0].substr(0, 21), " 01 7A 00 00 00 00 40");
    // The wristband number travels with its lowest byte first: 00A1C30D goes out as 0D C3 A1 00,
    // and the six bytes compared here end at the A1.
    EXPECT_EQ(sent[1].substr(0, 18), " 01 91 01 0D C3 A1");
    for (const std::string& report : sent) {
        // Compares byte by byte, so that a trace hiding just part of the code fails as well. The
        // code would begin at the third byte, index 2, so for i = 0 the text " 5A" is looked for
        // at character 6.
        for (std::size_t i = 0; i < 4; ++i) {
            // A blank, two digits and the closing zero.
            char code[4];
            std::snprintf(code, sizeof code, " %02X", kCodeBytes[i]);
            EXPECT_NE(report.substr(3 * (2 + i), 3), code) << report;
        }
    }
    // The code in one piece may not stand anywhere else in the trace either, the replies included.
    EXPECT_EQ(run.err.find("5A 17 C0 DE"), std::string::npos);
}

// ---- The symbol in the terminal, as a light and a dark theme show it. ----

struct Rgb {
    // 0 to 255 each. They are int and not bytes because kDefault needs a value outside that range.
    int r, g, b;
};
// A terminal theme: its default colours and its 16 basic ones (the 256-colour
// cube and the greys are the same everywhere).
struct Theme {
    // Also part of the picture's file name, so that the themes do not overwrite each other's
    // picture.
    const char* name;
    Rgb foreground;
    Rgb background;
};
// The order is that of the SGR codes: 0 to 7 for 30 to 37 and 40 to 47, then the bright ones, 8 to
// 15, for 90 to 97 and 100 to 107. applySgr and colour256 index it directly.
const std::array<Rgb, 16> kBasicColours{{{46, 52, 54}, {204, 0, 0}, {78, 154, 6}, {196, 160, 0},
                                         {52, 101, 164}, {117, 80, 123}, {6, 152, 154}, {211, 215, 207},
                                         {85, 87, 83}, {239, 41, 41}, {138, 226, 52}, {252, 233, 79},
                                         {114, 159, 207}, {173, 127, 168}, {52, 226, 226}, {238, 238, 236}}};
// One theme is dark on light, the other light on dark. A symbol drawn in the theme's default
// colours would come out inverted on one of them.
const std::array<Theme, 2> kThemes{{{"light", {23, 20, 33}, {255, 255, 255}}, {"dark", {208, 208, 208}, {30, 30, 30}}}};

// Takes 0 to 255. From 16 to 231 the number is 16 + 36 r + 6 g + b with steps 0 to 5: 208 leaves
// 192, which gives steps 5, 2 and 0, so the colour is 255, 135, 0. 16 is black and 231 white.
Rgb colour256(int n) {
    constexpr int kSteps[6] = {0, 95, 135, 175, 215, 255};
    if (n < 16) return kBasicColours[static_cast<std::size_t>(n)];
    if (n < 232) return {kSteps[(n - 16) / 36], kSteps[(n - 16) / 6 % 6], kSteps[(n - 16) % 6]};
    // 24 greys, from 8 for 232 to 238 for 255.
    const int grey = 8 + 10 * (n - 232);
    return {grey, grey, grey};
}

// A colour left to the theme (SGR 0, 39, 49).
constexpr Rgb kDefault{-1, -1, -1};
// The red part alone marks a default colour, so a real colour must not have a negative one.
Rgb themed(const Rgb& colour, const Rgb& byTheme) { return colour.r < 0 ? byTheme : colour; }

// The colours an SGR sequence ("38;5;16;48;5;231", "0", "30;47", ...) leaves.
void applySgr(const std::string& params, Rgb& fg, Rgb& bg) {
    // fg and bg are changed in place and carry over to the next sequence, as a terminal keeps its
    // colours until told otherwise.
    std::vector<int> codes;
    std::istringstream in(params);
    std::string code;
    while (std::getline(in, code, ';')) codes.push_back(code.empty() ? 0 : std::stoi(code));
    // A sequence without parameters, "\x1b[m", is a reset like "0".
    if (codes.empty()) codes.push_back(0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int c = codes[i];
        // The codes work from left to right, so "0;30;47" resets first and then sets both colours.
        if (c == 0) fg = bg = kDefault;
        if (c == 39) fg = kDefault;
        if (c == 49) bg = kDefault;
        if (c >= 30 && c <= 37) fg = kBasicColours[static_cast<std::size_t>(c - 30)];
        // The bright colours begin at index 8: 90 - 82 is 8 and 97 - 82 is 15. For the background
        // below, 100 - 92 is 8.
        if (c >= 90 && c <= 97) fg = kBasicColours[static_cast<std::size_t>(c - 82)];
        if (c >= 40 && c <= 47) bg = kBasicColours[static_cast<std::size_t>(c - 40)];
        if (c >= 100 && c <= 107) bg = kBasicColours[static_cast<std::size_t>(c - 92)];
        // The form "38;5;n" takes three codes, so two more must follow. In "38;5;16;48;5;231" the
        // step at index 0 makes the foreground black and the one at index 3 the background white.
        if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
            (c == 38 ? fg : bg) = colour256(codes[i + 2]);
            // Passes over the 5 and the colour number; a number such as 31 would otherwise be
            // taken for a code of its own and turn the foreground red.
            i += 2;
        }
    }
}

// Writes the terminal text as the theme shows it into a PGM picture: each
// cell 4 pixels wide, its upper and lower half 4 pixels tall, the
// terminal's background around it.
void renderPgm(const std::string& text, const Theme& theme, const fs::path& path) {
    // A character cell holds two modules, one above the other. With 4 by 4 pixels for each half
    // the modules come out square.
    constexpr int kCell = 4;
    constexpr int kMargin = 16;
    // Starts with one row, as a newline opens the next one. A text that ends in a newline leaves
    // an empty last row, which stays background.
    std::vector<std::vector<std::pair<Rgb, Rgb>>> rows(1);  // (upper, lower) per cell
    Rgb fg = kDefault;
    Rgb bg = kDefault;
    // The header moves nothing on: each branch adds the length in bytes of what it has read.
    for (std::size_t i = 0; i < text.size();) {
        // The theme is applied before a cell is stored, so the -1 of kDefault does not get into
        // the picture.
        const Rgb f = themed(fg, theme.foreground);
        const Rgb b = themed(bg, theme.background);
        if (text.compare(i, 2, "\x1b[") == 0) {
            // Each escape sequence in the text has to be a colour sequence that ends in "m"; the
            // parameters are what lies between the bracket and that letter.
            const std::size_t end = text.find('m', i);
            applySgr(text.substr(i + 2, end - i - 2), fg, bg);
            i = end + 1;
        } else if (text[i] == '\n') {
            rows.emplace_back();
            ++i;
        } else if (text.compare(i, 3, "\u2588") == 0) {
            // The full block shows the foreground in both halves. This and the two half blocks are
            // three bytes long in UTF-8, hence the steps of 3.
            rows.back().push_back({f, f});
            i += 3;
        } else if (text.compare(i, 3, "\u2580") == 0) {
            // The upper half block: foreground above, background below.
            rows.back().push_back({f, b});
            i += 3;
        } else if (text.compare(i, 3, "\u2584") == 0) {
            // The lower half block, the other way round.
            rows.back().push_back({b, f});
            i += 3;
        } else {
            // Any other byte becomes one cell of background, which is right for a blank.
            rows.back().push_back({b, b});
            ++i;
        }
    }
    std::size_t columns = 0;
    // Rows may differ in length; what a shorter one lacks on the right keeps the background the
    // picture is filled with.
    for (const auto& row : rows) columns = std::max(columns, row.size());
    // The margin is on both sides: 10 columns give 10 * 4 + 32 = 72 pixels.
    const int width = static_cast<int>(columns) * kCell + 2 * kMargin;
    const int height = static_cast<int>(rows.size()) * 2 * kCell + 2 * kMargin;
    // The usual weights of brightness, which add up to 1000, so white stays 255. The cast keeps
    // the byte's bits even where char is signed.
    const auto grey = [](const Rgb& c) { return static_cast<char>((c.r * 299 + c.g * 587 + c.b * 114) / 1000); };
    std::string pixels(static_cast<std::size_t>(width * height), grey(theme.background));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            for (int half = 0; half < 2; ++half)
                for (int py = 0; py < kCell; ++py)
                    for (int px = 0; px < kCell; ++px) {
                        // A row of text is 8 pixels tall: the lower half of row 1 begins at 16 + 8
                        // + 4 = 28.
                        const int row = kMargin + static_cast<int>(y) * 2 * kCell + half * kCell + py;
                        const int column = kMargin + static_cast<int>(x) * kCell + px;
                        pixels[static_cast<std::size_t>(row * width + column)] =
                            grey(half == 0 ? rows[y][x].first : rows[y][x].second);
                    }
    // The header gives the kind, the size and the largest grey value, then one byte per pixel
    // follows; binary mode keeps those bytes as they are. The stream is a temporary and closes at
    // the end of the statement, so the file is complete when zbarimg opens it.
    std::ofstream(path, std::ios::binary) << "P5\n" << width << " " << height << "\n255\n" << pixels;
}

TEST_F(NorvikCliTest, TheDrawnSymbolScansOnLightAndDarkThemes) {
    stage({"place guest 00A1C30D", "hand-id 278100A6"});
    const Finished made = norvik({"qr", "make", "--draw"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::size_t firstLine = made.out.find('\n');
    // The checkout text is 26 bytes in hex, alone on the first line; what follows the newline is
    // the drawing.
    ASSERT_EQ(firstLine, 52u);
    const std::string checkout = made.out.substr(0, firstLine);
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        const fs::path picture = scratch_ / (std::string("symbol-") + theme.name + ".pgm");
        renderPgm(made.out.substr(firstLine + 1), theme, picture);
        // With --raw the scanner prints the symbol's content without its type in front, so it can
        // be compared with the checkout text directly.
        const Finished zbar = runProgram("/usr/bin/zbarimg", {"--quiet", "--raw", picture.string()}, scratch_.path());
        EXPECT_EQ(zbar.out, checkout + "\n") << zbar.err;
    }
}

TEST_F(NorvikCliTest, QrPngDecodesBackToTheCheckoutText) {
    stage({"place guest 00A1C30D", "hand-id 278100A6"});
    const fs::path png = scratch_ / "checkout.png";
    const Finished made = norvik({"qr", "make", "--png", png.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The 52 characters without the newline, as they go into "qr decode" below.
    const std::string text = made.out.substr(0, 52);
    const Finished zbar = runProgram("/usr/bin/zbarimg", {"--quiet", "--raw", png.string()}, scratch_.path());
    EXPECT_EQ(zbar.out, text + "\n");

    const Json decoded = jsonOf({"qr", "decode", text}, 0);
    // The hand number comes back from the staged record 278100A6, so the whole way from wristband
    // to symbol to text is covered.
    EXPECT_EQ(decoded["hand_number"], "2781");

    const fs::path svg = scratch_ / "checkout.svg";
    ASSERT_EQ(norvik({"qr", "make", "--svg", svg.string(), "--draw"}).status, 0);
    EXPECT_NE(fileText(svg).find("<svg"), std::string::npos);
    // The directory "no" does not exist. Failing to write the file is status 1, apart from the 2
    // of a bad argument.
    EXPECT_EQ(norvik({"qr", "make", "--png", scratch_ / "no/such.png"}).status, 1);
}

TEST_F(NorvikCliTest, DoctorReportsWithoutShowingTheCode) {
    const Finished run = norvik({"doctor"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("encoder found by the library"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("encoder(socket)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("card-login code: set, in NORVIK_CARD_LOGIN_CODE"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("library: "), std::string::npos);
    // The report says where the code is set; the value itself may not appear in it.
    EXPECT_EQ(run.out.find(kLoginCode), std::string::npos);

    // Now two things are wrong at once, the encoder gone and the variable unusable, so that
    // several findings with remedies are there to be checked.
    stage({"unplug"});
    ::setenv("NORVIK_CARD_LOGIN_CODE", "nonsense", 1);
    const Json json = jsonOf({"doctor"}, 3);
    EXPECT_EQ(json["encoder_found"], false);
    EXPECT_EQ(json["login_code"], "invalid");
    // The place is named even though its value is of no use, as that is where the user has to
    // correct it.
    EXPECT_EQ(json["login_code_source"], "NORVIK_CARD_LOGIN_CODE");
    // Unplugging takes the socket away but leaves the directory, so it is reported as empty and
    // not as missing.
    EXPECT_TRUE(json["virtual_hid_dir"]["entries"].empty());
    EXPECT_EQ(json["virtual_hid_dir"]["state"], "empty");

    // Plain and JSON say the same: the report's lines, each finding that
    // asks for something followed by what to do.
    const Finished plain = norvik({"doctor"});
    // The plain output must be exactly the JSON's report lines, one after the other, with nothing
    // added.
    std::string lines;
    for (const Json& line : json["report"]) lines += line.get<std::string>() + "\n";
    EXPECT_EQ(plain.out, lines);
    expectTidy(plain.out);
    for (const Json& finding : json["findings"]) {
        const std::string remedy = finding["remedy"].get<std::string>();
        // A finding without a remedy is just its own line; with one, the remedy must be the very
        // next line.
        const std::string expected = finding["text"].get<std::string>() + "\n" +
                                     (remedy.empty() ? std::string() : "  what to do: " + remedy + "\n");
        EXPECT_NE(plain.out.find(expected), std::string::npos) << expected;
    }
    // The slash binds tighter than the plus, so the path is joined first and then set into the
    // sentence.
    EXPECT_NE(plain.out.find("virtual HID directory " + scratch_ / "encoder" + ": empty\n  what to do: start the "
                             "simulator on it"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("card-login code: NORVIK_CARD_LOGIN_CODE is set, but not to 8 hex digits: ignored\n  what to do: "),
              std::string::npos)
        << plain.out;
    // The refused value may be a code with a typing error, so it is not repeated either.
    EXPECT_EQ(plain.out.find("nonsense"), std::string::npos);
}

// Outside bytes that are not UTF-8 (arguments, file names) never break the
// JSON: they are replaced; bad arguments exit 2, in JSON when asked.
TEST_F(NorvikCliTest, BadInputNeverBreaksTheJson) {
    stage({"place guest 00A1C30D", "hand-id 278100A6"});
    // A file name that is not UTF-8, for doctor to list. Each of the two bytes turns into one
    // replacement character, EF BF BD, and that pair is what the doctor row expects.
    std::ofstream(scratch_ / "encoder/\xff\xfe") << "not a socket";
    const std::string unwritable = scratch_ / "no/such/\xff.png";
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* piece;  // in the message (JSON) or on standard error (plain)
    };
    // A \x escape takes in all hex digits that follow, so the literals with "b" after \xB6 are
    // split in two. The control character must be printed as the four characters \x1B, or the
    // message would clear the user's screen.
    const std::vector<Row> rows{
        {{"--json", "read", "\xff"}, 2, "not expected: \xEF\xBF\xBD"},
        {{"--json", "issue", "\xff\xfe"}, 2, "bad wristband"},
        {{"watch", "--interval", "\xff", "--json"}, 2, "--interval"},
        {{"--json", "watch", "--interval"}, 2, "--interval"},  // refused before the parser reads --json
        {{"watch", "--interval", "\xff"}, 2, "norvik: watch: --interval"},
        // UTF-8 is quoted as typed, a control character escaped.
        {{"issue", "B\xC3\xA4r"}, 2, "bad wristband \"B\xC3\xA4r\""},
        {{"locker", "set", "1\x1b[2J"}, 2, "bad locker \"1\\x1B[2J\""},
        {{"fr\xC3\xB6" "b"}, 2, "unknown subcommand \"fr\xC3\xB6" "b\""},
        {{"--json", "qr", "make", "--png", unwritable}, 1, "cannot write"},
        {{"--json", "doctor"}, 0, "\xEF\xBF\xBD\xEF\xBF\xBD(file)"},
        {{"doctor"}, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        const Finished run = norvik(row.args);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        // The option counts wherever it stands among the words, at the front or after the value
        // that is refused.
        if (std::find(row.args.begin(), row.args.end(), "--json") != row.args.end()) {
            EXPECT_EQ(run.err, "");
            const Json out = Json::parse(run.out, nullptr, false);  // strict: valid UTF-8 only
            ASSERT_FALSE(out.is_discarded()) << run.out;
            // dump leaves valid UTF-8 as it is but escapes quotes, so the pieces for the JSON rows
            // have no quotes in them.
            EXPECT_NE(out.dump().find(row.piece), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.err.find(row.piece), std::string::npos) << run.err;
        }
    }
}

// An unknown or missing subcommand word is named with the valid ones; with
// --json only the JSON is printed, on standard output.
TEST_F(NorvikCliTest, UnknownSubcommandsAreNamedWithTheValidOnes) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // The messages are compared by their beginning, so the long lists of subcommands are cut off
    // after the first few. The last row gives no word at all.
    const std::vector<Row> rows{
        {{"frob"}, "unknown subcommand \"frob\"; the subcommands are info, read, issue, clear"},
        {{"locker", "frob"}, "unknown subcommand \"frob\" of locker; the subcommands of locker are get, set, clear"},
        {{"qr"}, "qr needs a subcommand: make, decode"},
        {{}, "give a subcommand: info, read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const Finished plain = norvik(row.args);
        EXPECT_EQ(plain.status, 2);
        EXPECT_EQ(plain.out, "");
        // Plain output has the program's name in front of the message; the JSON message below
        // begins without it.
        EXPECT_EQ(plain.err.rfind(std::string("norvik: ") + row.message, 0), 0u) << plain.err;
        expectTidy(plain.err);

        std::vector<std::string> json = row.args;
        json.emplace_back("--json");  // after the words the parser refuses
        const Finished inJson = norvik(json);
        EXPECT_EQ(inJson.status, 2);
        EXPECT_EQ(inJson.err, "");
        const Json out = Json::parse(inJson.out, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << inJson.out;
        EXPECT_EQ(out["outcome"], "bad-argument");
        EXPECT_EQ(out["message"].get<std::string>().rfind(row.message, 0), 0u) << out["message"];
        // The first newline is also the last character, so the JSON fills exactly one line and a
        // caller can read it as such.
        EXPECT_EQ(inJson.out.find('\n'), inJson.out.size() - 1) << "one line";
    }
}

// The encoder gives the year in two digits: 70..99 are the 1900s, and its
// clock compares with the PC's by that one rule.
TEST_F(NorvikCliTest, TheEncoderClockAcrossCenturies) {
    struct Row {
        const char* date;  // the encoder's clock, UTC
        std::time_t stamp;
    };
    // The two digits are 75 and 60, one on each side of the limit. The second stamp is above
    // 2147483647, so it also shows that the seconds are not kept in 32 signed bits.
    const std::vector<Row> rows{{"1975-06-01 12:00:00", 170856000}, {"2060-06-01 12:00:00", 2853316800}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.date);
        // The simulator is given a distance from now, not a date: negative for 1975, positive for
        // 2060.
        const long long offset = static_cast<long long>(row.stamp) - static_cast<long long>(std::time(nullptr));
        stage({"clock-offset " + std::to_string(offset)});
        const Json out = jsonOf({"clock", "get"}, 0);
        // The first 13 characters are the date and the hour. The clock starts at the full hour and
        // runs on during the test, so minutes and seconds are left out.
        EXPECT_EQ(out["clock"].get<std::string>().substr(0, 13), std::string(row.date).substr(0, 13));
        // Time passes between working out the offset and reading the clock; two minutes allow for
        // that, while a wrong century would be off by billions of seconds.
        EXPECT_NEAR(out["difference_seconds"].get<double>(), static_cast<double>(offset), 120.0);
    }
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
        // The two blanks in front tie the name to the start of an indented entry, so a mention
        // within a sentence does not count.
        EXPECT_NE(help.out.find("  " + name), std::string::npos) << name;
    }
    // Without this an empty list would pass, as the loop would check nothing.
    EXPECT_GT(count, 30);
    EXPECT_NE(help.out.find("  qr make [--png PNG] [--svg SVG] [--draw]"), std::string::npos) << help.out;
}

}  // namespace
