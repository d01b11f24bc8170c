// The desk layer without an encoder: argument checks, result codes in
// words, the doctor's look at sysfs, the QR symbol drawings.
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "NorvikReader.h"
#include "desk_samples.h"
#include "norvik/desk/arguments.h"
#include "norvik/desk/doctor.h"
#include "norvik/desk/job.h"
#include "norvik/desk/job_table.h"
#include "norvik/desk/outcome.h"
#include "norvik/desk/qr_symbol.h"
#include "norvik/desk/results.h"
#include "norvik/desk/shown_text.h"
#include "settings/places_seam.h"
#include "support/subprocess.h"
#include "system_look.h"

namespace {

namespace fs = std::filesystem;
using norvik::desk::Json;

// The other user of the access tests (nobody), when they run as root.
constexpr uid_t kOtherId = 65534;
// Mode 0777. Masked with the two write bits below it gives 0755, which lets another user enter and
// read a directory but not change it.
constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
// Mode 0644, for the sysfs and rule files the other user has to read.
constexpr fs::perms kReadable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// Looks a job up by name for the tests. An unknown name throws with that name in the text, so a
// misspelt table row fails its test instead of going on through a null pointer.
const norvik::desk::Job& job(const char* name) {
    const norvik::desk::Job* found = norvik::desk::findJob(name);
    if (found == nullptr) throw std::runtime_error(std::string("no job ") + name);
    return *found;
}

// One row of the argument table. Either canonical or problem is set and the other is nullptr. The
// test branches on canonical, so a refused row must bring a problem text to search for.
struct ArgumentCase {
    const char* job;
    const char* given;     // JSON
    const char* canonical; // JSON of the checked arguments, or nullptr when refused
    const char* problem;   // a piece of the message when refused
};

// The accepted rows show what the canonical form does: hex is padded and upper-cased ("a1c30d"
// becomes "00A1C30D"), decimal digits are padded (17 becomes "0017"), names and hex bytes become
// numbers ("manager-card" is 144, "0x45" is 69), and a flag left out is filled in as false. The
// refused rows pin the wording, in particular for numbers given where a hex string is wanted.
const ArgumentCase kArgumentCases[] = {
    {"issue", R"({"wristband":"a1c30d"})", R"({"wristband":"00A1C30D"})", nullptr},
    {"issue", R"({"wristband":"00A1C30D","password":"4711"})", R"({"wristband":"00A1C30D","password":"4711"})", nullptr},
    {"issue", R"({"wristband":"100A1C30D"})", nullptr, "bad wristband \"100A1C30D\": give 1 to 8 hexadecimal digits"},
    {"issue", R"({"wristband":""})", nullptr, "bad wristband"},
    {"issue", R"({})", nullptr, "missing wristband"},
    {"issue", R"({"wristband":"1","colour":"red"})", nullptr, "unknown argument \"colour\""},
    {"issue", R"({"wristband":"1","password":"12\n4"})", nullptr, "give exactly 4 printable characters"},
    {"issue", R"({"wristband":255})", nullptr, "bad wristband 255: give 8 hexadecimal digits, e.g. \"00A1C30D\" as a string"},
    {"issue", R"({"wristband":10601229})", nullptr, "a number is not read as hex"},
    {"fitness issue", R"({"wristband":-1})", nullptr, "bad wristband -1: give 8 hexadecimal digits"},
    {"hand-type set", R"({"type":69})", nullptr, "bad type 69: give a hand type name or a hex byte"},
    {"eeprom read", R"({"address":7.5})", nullptr, "bad address 7.5: give 1 to 4 hexadecimal digits"},
    {"locker set", R"({"locker":"7"})", R"({"locker":"0007"})", nullptr},
    {"locker set", R"({"locker":17})", R"({"locker":"0017"})", nullptr},
    {"locker set", R"({"locker":"12a"})", nullptr, "give 1 to 4 decimal digits"},
    {"hand set", R"({"hand_number":"2781","channel":"female-vip"})", R"({"hand_number":"2781","channel":4})", nullptr},
    {"hand set", R"({"hand_number":"2781","channel":"9"})", R"({"hand_number":"2781","channel":9})", nullptr},
    {"hand set", R"({"hand_number":"2781","channel":"256"})", nullptr, "give one of any, male, female"},
    {"hand-type set", R"({"type":"manager-card"})", R"({"type":144})", nullptr},
    {"hand-type set", R"({"type":"0x45","customer":"3c5a"})", R"({"type":69,"customer":"3C5A"})", nullptr},
    {"hand-type set", R"({"type":"4G"})", nullptr, "or a hex byte"},
    {"sound", R"({"pattern":"0x10"})", R"({"pattern":16})", nullptr},
    {"sound", R"({"pattern":"-1"})", nullptr, "give a number from 0 to 255"},
    {"eeprom write", R"({"address":"0x7","value":"beef"})", R"({"address":"0007","value":"BEEF"})", nullptr},
    {"flash write", R"({"address":"2A10","data":"1234567"})", nullptr, "exactly 8 hexadecimal digits"},
    {"clear", R"({"password":true})", R"({"check_locker":false,"password":true})", nullptr},
    {"clear", R"({"password":"yes"})", nullptr, "a flag is true or false"},
    {"qr decode", R"({"checkout":"00"})", nullptr, "52 hexadecimal digits"},
    {"read", R"([1,2])", nullptr, "the arguments must be an object"},
};

TEST(DeskArguments, AreCheckedAndPutInCanonicalForm) {
    for (const ArgumentCase& c : kArgumentCases) {
        SCOPED_TRACE(std::string(c.job) + " " + c.given);
        // The given text must itself be valid JSON, or parse throws before the desk sees it. What
        // is tested is the check of the values, down to an array where an object belongs.
        const norvik::desk::Parsed parsed = norvik::desk::parseArguments(job(c.job), Json::parse(c.given));
        if (c.canonical != nullptr) {
            // ASSERT, since the next line dereferences the result. It leaves the whole test, so
            // the rows after a failing one are not tried.
            ASSERT_TRUE(parsed.args) << parsed.error.dump();
            // Compared as JSON values, so the type counts as well: the channel 4 is not equal to
            // the string "4".
            EXPECT_EQ(*parsed.args, Json::parse(c.canonical));
        } else {
            ASSERT_FALSE(parsed.args);
            // A refusal already has the fields of a job's result (result, ok, outcome, message),
            // so a caller can treat it like any failed job.
            EXPECT_EQ(parsed.error["result"], -1);
            EXPECT_EQ(parsed.error["ok"], false);
            EXPECT_EQ(parsed.error["outcome"], "bad-argument");
            EXPECT_NE(parsed.error["message"].get<std::string>().find(c.problem), std::string::npos)
                << parsed.error["message"];
        }
    }
}

// What the library said of an export, as a test gives it: its own words,
// so that a passage through the desk shows.
norvik::desk::ExportOutcome said(norvik::desk::Outcome outcome, std::int32_t cause, std::string text = "the cause") {
    norvik::desk::ExportOutcome out;
    out.outcome = outcome;
    out.word = norvik::desk::outcomeName(outcome);
    out.sentence = "the library's sentence";
    // Only Done comes without a remedy. The fixed sentence and remedy let the tests tell the
    // library's words from those the desk puts in their place.
    out.remedy = outcome == norvik::desk::Outcome::Done ? "" : "the library's remedy";
    out.cause = {cause, std::move(text)};
    return out;
}

// One outcome as the library might give it, the card-login variable at that moment, and what the
// desk must make of the two. The message and remedy are searched for as pieces, because the desk
// may add to them.
struct CauseCase {
    const char* name;
    norvik::desk::Outcome outcome;
    std::int32_t cause;
    const char* causeText;
    const char* loginCode;  // NORVIK_CARD_LOGIN_CODE, nullptr: unset
    const char* message;    // a piece of it
    const char* remedy;
};

// The library's outcome, sentence and remedy pass through; the desk says
// more where it finds more on this computer: where the card-login code is
// looked for, and the system's reason of a failed open or write.
const CauseCase kCauseCases[] = {
    {"Passed", norvik::desk::Outcome::Link, NORVIK_CAUSE_NO_REPLY, "", "5A17C0DE", "the library's sentence",
     "the library's remedy"},
    {"Done", norvik::desk::Outcome::Done, NORVIK_CAUSE_NONE, "done", "5A17C0DE", "the library's sentence", ""},
    {"NoLoginCodeWhere", norvik::desk::Outcome::Link, NORVIK_CAUSE_NO_LOGIN_CODE, "", nullptr,
     "no card-login code is configured (NORVIK_CARD_LOGIN_CODE or /etc/norvik/reader.conf)",
     "sudo norvik login-code set"},
    {"NoLoginCodeMistyped", norvik::desk::Outcome::Link, NORVIK_CAUSE_NO_LOGIN_CODE, "", "12",
     "NORVIK_CARD_LOGIN_CODE is set, but not to 8 hex digits", "correct it"},
    {"OpenFailedWithReason", norvik::desk::Outcome::NoEncoder, NORVIK_CAUSE_OPEN_FAILED,
     "open /dev/hidraw9: Device or resource busy", "5A17C0DE",
     "the library's sentence: open /dev/hidraw9: Device or resource busy", "the library's remedy"},
    {"WriteFailedWithReason", norvik::desk::Outcome::Link, NORVIK_CAUSE_WRITE_FAILED, "write: Broken pipe",
     "5A17C0DE", "the library's sentence: write: Broken pipe", "the library's remedy"},
};

TEST(DeskResults, TheLibrarysOutcomeWithTheDesksFindings) {
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    for (const CauseCase& c : kCauseCases) {
        SCOPED_TRACE(c.name);
        // Set or cleared anew for each row, since the desk reads the variable to explain a missing
        // login code. A value left from the row before would change that explanation: unset gives
        // the places looked in, "12" gives the complaint about the 8 hex digits.
        if (c.loginCode != nullptr) {
            ::setenv("NORVIK_CARD_LOGIN_CODE", c.loginCode, 1);
        } else {
            ::unsetenv("NORVIK_CARD_LOGIN_CODE");
        }
        // The 7 stands for no particular result. It only has to come back unchanged beside the
        // outcome, which alone decides ok.
        const Json out = norvik::desk::resultFor(job("read"), 7, said(c.outcome, c.cause, c.causeText));
        EXPECT_EQ(out["result"], 7);
        EXPECT_EQ(out["ok"], c.outcome == norvik::desk::Outcome::Done);
        EXPECT_EQ(out["outcome"], norvik::desk::outcomeName(c.outcome));
        EXPECT_NE(out["message"].get<std::string>().find(c.message), std::string::npos) << out["message"];
        EXPECT_NE(out["remedy"].get<std::string>().find(c.remedy), std::string::npos) << out["remedy"];
        // The parentheses around the expected object are needed: the preprocessor does not treat
        // braces as grouping, so the commas inside would split the macro's arguments.
        EXPECT_EQ(out["cause"],
                  (Json{{"code", c.cause}, {"name", norvik::desk::causeName(c.cause)}, {"text", c.causeText}}));
    }
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
    EXPECT_EQ(norvik::desk::causeName(NORVIK_CAUSE_NO_REPLY), "no-reply");
    EXPECT_EQ(norvik::desk::causeName(99), "unknown");
}

// The command line's exit status is the outcome's code, for every word of
// the library's table; anything else is a failure.
TEST(DeskResults, ExitStatusIsTheOutcomesCode) {
    // Walks the codes as one unbroken range and takes each through its name and back. A new
    // outcome after the last one here needs the upper bound moved to be covered.
    for (std::int32_t code = NORVIK_OUTCOME_DONE; code <= NORVIK_OUTCOME_BAD_DATA; ++code) {
        const auto outcome = static_cast<norvik::desk::Outcome>(code);
        EXPECT_EQ(norvik::desk::exitStatus(Json{{"outcome", norvik::desk::outcomeName(outcome)}}), code);
    }
    // A word outside the table must not end as status 0, or a script would take it for success.
    EXPECT_EQ(norvik::desk::exitStatus(Json{{"outcome", "sideways"}}), NORVIK_OUTCOME_FAILED);
}

TEST(DeskResults, EveryTextIsValidUtf8) {
    Json value{{"name", "\xff\xfe"}, {"list", {"ok", "caf\xc3\xa9", "\xc3"}}};
    norvik::desk::makeValidUtf8(value);
    // Each byte that cannot be decoded becomes one U+FFFD, so two bad bytes give two of them. The
    // valid two-byte character in the list stays as it is.
    EXPECT_EQ(value["name"], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(value["list"][1], "caf\xc3\xa9");
    // dump() throws on a string that is not valid UTF-8, so not throwing is the proof that the
    // nested texts were repaired too.
    EXPECT_NO_THROW(value.dump());
    const Json failure = norvik::desk::failureFor("x", norvik::desk::Outcome::Failed, "cannot write \xff");
    EXPECT_NO_THROW(failure.dump());
    // The library's text quotes names from outside: the desk keeps it one
    // line of valid UTF-8 without control characters.
    ::setenv("NORVIK_VIRTUAL_HID_DIR", "/nonexistent/\xff\x1b[2J\nx", 1);
    // Called only to make the library fail on the odd directory name. lastCause() below reads what
    // that failure left, so no other library call belongs between them.
    EXPECT_NE(SetRTC(0), 0);
    const norvik::desk::Cause cause = norvik::desk::lastCause();
    // In the cause's text the byte 0xFF becomes U+FFFD, the escape character a question mark and
    // the line feed a space. The harmless "[2J" after the escape stays.
    EXPECT_NE(cause.text.find("/nonexistent/\xEF\xBF\xBD?[2J x"), std::string::npos) << cause.text;
    norvik::desk::ExportOutcome noEncoder = said(norvik::desk::Outcome::NoEncoder, cause.code, cause.text);
    // The variable must still be set here. The cause's text has already lost the escape character,
    // so the \x1B expected in the message can only come from the directory name itself.
    const Json failed = norvik::desk::resultFor(job("read"), 1, noEncoder);
    // The desk's own words quote the name with its controls escaped.
    EXPECT_NE(failed["message"].get<std::string>().find("/nonexistent/\xEF\xBF\xBD\\x1B[2J\\x0Ax does not exist"),
              std::string::npos)
        << failed["message"];
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
}

// A directory of its own for each test, removed with everything in it when the object goes. The
// tests build small copies of /sys, /dev and /etc in it and pass the desk paths into them.
class ScratchTree {
public:
    ScratchTree() {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. It
        // creates the directory with mode 0700, which keeps the other user out until
        // openToOthers() is called.
        char pattern[] = "/tmp/norvik-desk-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) root_ = pattern;
    }
    ~ScratchTree() {
        // The overload with an error code does not report a failed removal by throwing, which
        // would end the program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Creates missing parent directories as well. Without a mode given the file is its owner's
    // alone (0600).
    void write(const fs::path& relative, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
        // The mode comes last: a file given mode 0000 first could not be opened for writing by an
        // ordinary user.
        fs::permissions(root_ / relative, perms);
    }
    fs::path path(const char* relative) const { return root_ / relative; }
    // Lets the other user of the access tests in (mode 0755).
    void openToOthers() { fs::permissions(root_, kOpenToAll & ~fs::perms::group_write & ~fs::perms::others_write); }

private:
    fs::path root_;
};

// Texts from outside as messages quote them: as typed where they are UTF-8,
// what acts on the terminal or reorders the line escaped.
TEST(DeskText, ShownAsTypedWithControlsEscaped) {
    const struct {
        const char* text;
        // 0 means no limit. Otherwise the text is cut at a character boundary and "..." is added
        // beyond the limit: with 3, the six bytes of three two-byte characters keep only the first
        // two, since the third byte would split a character. A text of exactly 3 bytes is not cut.
        std::size_t maxBytes;
        const char* shown;
    } cases[] = {
        {"B\xC3\xA4renbad", 0, "B\xC3\xA4renbad"},
        {"\xE6\xB5\xB4\xE5\xAE\xA4", 0, "\xE6\xB5\xB4\xE5\xAE\xA4"},
        {"a\x1b[2Jb\n\t\x7f", 0, "a\\x1B[2Jb\\x0A\\x09\\x7F"},
        {"x\xC2\x9By", 0, "x\\u009By"},                           // C1 control (CSI)
        {"abc\xE2\x80\xAE" "def", 0, "abc\\u202Edef"},              // right-to-left override
        {"\xff\xfe", 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // not UTF-8
        {"\xC0\xAF", 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong '/'
        {"\xED\xA0\x80", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC3", 0, "\xEF\xBF\xBD"},                             // cut short
        {"\xC3\xA4\xC3\xA4\xC3\xA4", 3, "\xC3\xA4\xC3\xA4..."},   // cut between characters
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(norvik::desk::shownText(c.text, c.maxBytes), c.shown) << c.text;
}

// Runs `look` as another user (nobody) when the test runs as root; else as
// this user, whom the scratch files' modes shut out as well. The result
// comes back as JSON through a pipe.
Json asAnotherUser(const std::function<Json()>& look) {
    // Root passes over file modes, so a test run as root would find nothing closed. Any other user
    // can run the look in this process.
    if (::geteuid() != 0) return look();
    int pipeEnds[2] = {-1, -1};
    if (::pipe(pipeEnds) != 0) return nullptr;
    // The change of user happens in a child, since it cannot be taken back. The child inherits the
    // environment and memory as they are now, so callers set variables before this call, and what
    // the look changes in memory is not seen by the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // Clearing the supplementary groups keeps root's own from opening a file to the child.
        // _exit leaves without running the test program's exit handlers a second time.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherId) != 0 || ::setuid(kOtherId) != 0) ::_exit(2);
        const std::string text = look().dump();
        // A write to a pipe may take only part of the text, so it goes on from where the last one
        // stopped.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(pipeEnds[1], text.data() + done, text.size() - done);
            if (written <= 0) ::_exit(3);
            done += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    // Reads until the child closes its end, and only then waits for it. Waiting first could hang
    // both: a report larger than the pipe's buffer blocks the child in write until someone reads.
    for (ssize_t got = 0; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Parses without exceptions. If the child ended early, the empty or broken text gives a
    // discarded value, which is no object; callers check is_object() to catch that.
    return Json::parse(text, nullptr, false);
}

// The owner's name, or the number as text where the user database has no entry. The expected texts
// are built with it, so they hold for whichever user runs the tests. stat needs no right to the
// file itself, so it works on a node with mode 0000.
std::string userOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    const passwd* entry = ::getpwuid(info.st_uid);
    return entry != nullptr ? entry->pw_name : std::to_string(info.st_uid);
}

TEST(DeskDoctor, FindsTheEncodersAmongTheHidrawDevicesAndTellsWhoMayOpenThem) {
    ScratchTree tree;
    tree.openToOthers();
    // Four devices for one search: hidraw0 matches, hidraw1 has another vendor and product,
    // hidraw2 matches with its ids in lower case, and hidraw3 matches but gets no node under dev.
    tree.write("sys/hidraw0/device/uevent", "DRIVER=hid-generic\nHID_ID=0003:000010C4:000083CD\nHID_NAME=Encoder A\n", kReadable);
    tree.write("sys/hidraw1/device/uevent", "HID_ID=0003:0000046D:0000C52B\nHID_NAME=Receiver\n", kReadable);
    tree.write("sys/hidraw2/device/uevent", "HID_ID=0003:000010c4:000083cd\nHID_NAME=Encoder B\n", kReadable);
    tree.write("sys/hidraw3/device/uevent", "HID_ID=0003:000010C4:000083CD\nHID_NAME=Unplugged\n", kReadable);
    tree.write("dev/hidraw0", "", kOpenToAll);
    tree.write("dev/hidraw1", "");
    // Mode 0000 shuts out the owner too, so the node is closed even when the tests run as an
    // ordinary user who created it.
    tree.write("dev/hidraw2", "", fs::perms::none);
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    ::setenv("NORVIK_CARD_LOGIN_CODE", "5A17C0DE", 1);

    norvik::desk::DoctorOptions options;
    // The three paths lead the doctor into the scratch tree, so the result does not depend on the
    // devices or rules of the computer running the test.
    options.sysfsRoot = tree.path("sys").string();
    options.devRoot = tree.path("dev").string();
    options.udevRulePath = tree.path("rules/70-norvik-encoder.rules").string();
    // The rule file has a comment, a blank line and one rule. The blank line is there for the
    // check further down that no empty line gets into the report.
    tree.write("rules/70-norvik-encoder.rules", "# the encoder\n\nSUBSYSTEM==\"hidraw\"\n", kReadable);
    const Json report = asAnotherUser([&options] { return norvik::desk::doctor(options); });

    const Json& devices = report["hid_devices"];
    // The receiver is left out, so the indexes are 0 for hidraw0, 1 for hidraw2 and 2 for hidraw3.
    // ASSERT, because indexing past the end of a const array is undefined.
    ASSERT_EQ(devices.size(), 3u) << devices.dump();
    EXPECT_EQ(devices[0]["node"], tree.path("dev/hidraw0").string());
    EXPECT_EQ(devices[0]["name"], "Encoder A");
    EXPECT_EQ(devices[0]["may_open"], true);
    EXPECT_EQ(devices[1]["may_open"], false) << "mode 0000";
    EXPECT_EQ(devices[1]["mode"], "0000");
    EXPECT_EQ(devices[1]["owner"], userOf(tree.path("dev/hidraw2")));
    EXPECT_EQ(devices[2]["exists"], false);
    EXPECT_EQ(report["udev_rule"]["installed"], true);
    EXPECT_EQ(report["udev_rule"]["path"], options.udevRulePath);
    EXPECT_EQ(report["login_code"], "valid");
    EXPECT_EQ(report["login_code_source"], "NORVIK_CARD_LOGIN_CODE");
    EXPECT_EQ(report["virtual_hid_dir"], nullptr);
    EXPECT_FALSE(report["user"]["groups"].empty());
    // The report says that the login code is valid and where it came from, but the code itself
    // must not appear anywhere in it.
    EXPECT_EQ(report.dump().find("5A17C0DE"), std::string::npos);

    // The closed node: its owner and mode, the rule, the user and what to do.
    const std::string lines = report["report"].dump();
    const std::string closed = "encoder " + tree.path("dev/hidraw2").string() + " (Encoder B): this user (" +
                               report["user"]["name"].get<std::string>() + ") may NOT open it (owner " +
                               userOf(tree.path("dev/hidraw2")) + ", group ";
    EXPECT_NE(lines.find(closed), std::string::npos) << lines;
    EXPECT_NE(lines.find("mode 0000; udev rule installed)\",\"  what to do: the udev rule has not been applied"),
              std::string::npos)
        << lines;
    // The rule's lines are shown, since a device cannot be opened; no blank one.
    EXPECT_NE(lines.find("\"  SUBSYSTEM"), std::string::npos) << lines;
    for (const Json& line : report["report"]) {
        const std::string text = line.get<std::string>();
        EXPECT_TRUE(!text.empty() && text.back() != ' ') << "a blank line, or blanks at its end: " << line;
    }

    // A job that finds no encoder says which node is closed.
    const Json problem = asAnotherUser([&options] {
        // The answer is optional. It is turned into JSON inside the look, since only JSON text
        // comes back through the pipe from the child.
        const auto found = norvik::desk::encoderAccessProblem(options);
        return found ? Json{{"message", found->message}, {"remedy", found->remedy}} : Json();
    });
    EXPECT_EQ(problem["message"], "permission denied on " + tree.path("dev/hidraw2").string() + " (owner " +
                                      userOf(tree.path("dev/hidraw2")) + ", mode 0000): see /usr/share/doc/norvik/access.md");
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
}

// One state of the computer and the advice it must lead to. The advice follows the first thing
// that stands in the way: no rule, then a rule not yet applied to the node, then a user who lacks
// the node's group.
struct RemedyCase {
    bool ruleInstalled;
    const char* nodeGroup;
    std::vector<std::string> configuredGroups;  // of the user database, for the next login
    const char* remedy;                          // a piece of it
};

TEST(DeskDoctor, WhatToDoAboutANodeThatIsClosed) {
    const RemedyCase cases[] = {
        {false, "root", {"alice"}, "install the norvik package again, which puts the udev rule into /usr/lib/udev/rules.d (from the sources: sudo install -m 644 data/udev/70-norvik-encoder.rules"},
        {true, "root", {"alice"}, "the udev rule has not been applied to this node: run sudo udevadm trigger"},
        {true, "plugdev", {"alice"}, "add alice to the group plugdev (sudo usermod -aG plugdev alice), then log out"},
        {true, "plugdev", {"alice", "plugdev"}, "alice was added to the group plugdev after logging in: log "
                                                "out and in again"},
    };
    for (const RemedyCase& c : cases) {
        SCOPED_TRACE(c.remedy);
        norvik::desk::look::FileState node;
        node.exists = true;
        node.group = c.nodeGroup;
        const auto rule = c.ruleInstalled ? std::optional<norvik::desk::look::UdevRule>({"/etc/udev/rules.d/x", ""})
                                          : std::nullopt;
        // The user is alice, whose present groups are just alice in every row. The last two rows
        // differ only in the configured groups: without plugdev there she must be added, with it
        // she only has to log in again.
        const std::string remedy = norvik::desk::look::nodeRemedy(node, rule, {"alice", {"alice"}, c.configuredGroups});
        EXPECT_NE(remedy.find(c.remedy), std::string::npos) << remedy;
    }
}

// The virtual HID directory: missing, closed and empty are three findings,
// and a socket this user may not connect to is one of its own.
TEST(DeskDoctor, TheVirtualDirectoryMissingClosedEmptyOrWithAClosedSocket) {
    ScratchTree tree;
    tree.openToOthers();
    tree.write("closed/encoder", "");
    // Closed only after the file inside was written, since nothing can be created in a directory
    // of mode 0000 by an ordinary user.
    fs::permissions(tree.path("closed"), fs::perms::none);
    fs::create_directories(tree.path("empty"));
    fs::create_directories(tree.path("sockets"));
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.path("sockets/encoder").string();
    // sun_path has a fixed size. A path strictly shorter leaves at least one of the zeros from the
    // initialisation above as its end.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);  // NOLINT
    // bind creates the socket file, so its mode can be taken away only now. On Linux, connecting
    // needs write permission on that file.
    fs::permissions(socketPath, fs::perms::none);

    struct DirCase {
        const char* dir;
        const char* state;
        const char* remedy;   // of the directory's finding (or of the socket's)
        const char* message;  // of the encoder's finding: why it is not found
    };
    // Joining an empty path leaves a slash at the end, so a case's directory name can be appended
    // directly.
    const std::string root = tree.path("").string();
    // The scratch directory's name is known only at run time, so the texts carry {root} and
    // withRoot fills it in before the search.
    const DirCase cases[] = {
        {"none", "missing", "start the simulator on that directory", "does not exist (NORVIK_VIRTUAL_HID_DIR)"},
        {"closed", "unreadable", "read and enter", "permission denied on {root}closed (owner "},
        {"empty", "empty", "norvik-encoder-sim --dir {root}empty", "no encoder socket in the virtual HID directory"},
        {"sockets", "listed", "start the simulator as", "permission denied on {root}sockets/encoder (owner "},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.dir);
        ::setenv("NORVIK_VIRTUAL_HID_DIR", (root + c.dir).c_str(), 1);
        const Json report = asAnotherUser([] { return norvik::desk::doctor({}); });
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["virtual_hid_dir"]["state"], c.state);
        EXPECT_EQ(report["encoder_found"], false);
        std::string remedies;
        // All remedies are joined, since the wanted one may belong to any of the findings, the
        // directory's or the socket's.
        for (const Json& finding : report["findings"]) remedies += finding["remedy"].get<std::string>() + "\n";
        const auto withRoot = [&root](std::string text) {
            // Replaces the first {root} only, which is 6 characters long; no text in the table has
            // more than one.
            const auto at = text.find("{root}");
            return at == std::string::npos ? text : text.replace(at, 6, root);
        };
        EXPECT_NE(remedies.find(withRoot(c.remedy)), std::string::npos) << remedies;
        EXPECT_NE(report["message"].get<std::string>().find(withRoot(c.message)), std::string::npos)
            << report["message"];
    }
    ::close(listener);
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    // Given back to the owner so that the scratch tree's destructor can enter the directory and
    // delete the file in it.
    fs::permissions(tree.path("closed"), fs::perms::owner_all);
}

// The doctor's outcome (the command line's exit status) says whether a
// wristband job can work for this user: an encoder found is not enough when
// the site's settings file is closed to the user (not in plugdev).
TEST(DeskDoctor, ItsOutcomeSaysWhetherWristbandJobsCanWork) {
    ScratchTree tree;
    tree.openToOthers();
    // The settings file as installed, root's and plugdev's alone (here root's group).
    tree.write("etc/reader.conf", "card-login-code = 5A17C0DE\n",
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The directory is opened explicitly, whatever the umask made of it. What keeps the other user
    // from the settings is then the file's own mode 0640 alone.
    fs::permissions(tree.path("etc"), kOpenToAll & ~fs::perms::group_write & ~fs::perms::others_write);
    norvik::settings::SettingsPlaces places;
    ASSERT_TRUE(places.add(tree.path("etc/reader.conf").c_str()));
    // The seam holds a plain pointer to the local object, so it must be reset before this test
    // returns. A forked child has its own copy of both, so the other user's look reads the same
    // scratch file.
    norvik::settings::placesSeam() = &places;
    // The simulated encoder, its socket open to the other user.
    fs::create_directories(tree.path("encoder"));
    fs::permissions(tree.path("encoder"), kOpenToAll & ~fs::perms::group_write & ~fs::perms::others_write);
    norvik::test::EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
    ASSERT_TRUE(sim.start(tree.path("encoder").string()));
    // With the socket open to everyone the encoder is found in each case, and only access to the
    // login code decides the outcome.
    fs::permissions(sim.socketPath(), kOpenToAll);
    ::setenv("NORVIK_VIRTUAL_HID_DIR", tree.path("encoder").c_str(), 1);
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");

    struct OutcomeCase {
        const char* what;
        bool anotherUser;
        const char* variable;  // NORVIK_CARD_LOGIN_CODE, or nullptr
        const char* outcome;
        const char* message;  // a piece of it
    };
    const OutcomeCase cases[] = {
        {"the file readable", false, nullptr, "done", "the encoder was found"},
        {"the file closed to this user", true, nullptr, "link", "cannot be read by this user"},
        {"the variable instead", true, "5A17C0DE", "done", "the encoder was found"},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the look, as the child takes its environment from this process at the fork.
        // It is cleared again right after, so the next row starts without it.
        if (c.variable != nullptr) ::setenv("NORVIK_CARD_LOGIN_CODE", c.variable, 1);
        const auto look = [] { return norvik::desk::doctor({}); };
        const Json report = c.anotherUser ? asAnotherUser(look) : look();
        ::unsetenv("NORVIK_CARD_LOGIN_CODE");
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["encoder_found"], true) << report["message"];
        EXPECT_EQ(report["outcome"], c.outcome);
        EXPECT_EQ(report["ok"], std::string(c.outcome) == "done");
        // The same report decides the exit status: 0 when jobs can work, the link outcome's code
        // when the login code cannot be read although the encoder answers.
        EXPECT_EQ(norvik::desk::exitStatus(report), std::string(c.outcome) == "done" ? 0 : NORVIK_OUTCOME_LINK);
        EXPECT_NE(report["message"].get<std::string>().find(c.message), std::string::npos) << report["message"];
        if (std::string(c.outcome) != "done") {
            EXPECT_NE(report["remedy"].get<std::string>().find("sudo usermod -aG plugdev"), std::string::npos)
                << report["remedy"];
        }
        EXPECT_EQ(report.dump().find("5A17C0DE"), std::string::npos);
    }
    // No encoder: that comes first, whatever the code.
    ::setenv("NORVIK_VIRTUAL_HID_DIR", tree.path("etc").c_str(), 1);
    // The etc directory holds only the settings file and no socket. The login code is out of the
    // other user's reach as well here, so this also shows which of two problems is reported.
    const Json none = asAnotherUser([] { return norvik::desk::doctor({}); });
    EXPECT_EQ(none["outcome"], "no-encoder");
    EXPECT_EQ(norvik::desk::exitStatus(none), NORVIK_OUTCOME_NO_ENCODER);
    // The doctor does not send the user to the doctor.
    EXPECT_EQ(none.dump().find("run norvik doctor"), std::string::npos) << none["remedy"];
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    // Cleared while the object it points to still exists; later tests would otherwise follow a
    // pointer to a dead local.
    norvik::settings::placesSeam() = nullptr;
    sim.stop();
}

// Every job gives a whole result object when no encoder is there, whatever
// data it would have added on success.
TEST(DeskResults, EveryJobAnswersWithoutAnEncoder) {
    ScratchTree tree;
    // Writing the file creates the directory, so it exists and can be read but holds no encoder
    // socket.
    tree.write("encoder/.keep", "");
    ::setenv("NORVIK_VIRTUAL_HID_DIR", tree.path("encoder").c_str(), 1);
    ::setenv("NORVIK_CARD_LOGIN_CODE", "5A17C0DE", 1);
    for (const norvik::desk::Job& job : norvik::desk::jobs()) {
        SCOPED_TRACE(job.name);
        Json given = Json::object();
        for (const norvik::desk::Param& param : job.params) {
            const Json sample = norvik::test::sampleArgument(param.kind);
            // A null sample means no value fits a test, as for a path. The parameter is left out,
            // which works because such parameters are optional. All others are given, optional
            // ones included.
            if (!sample.is_null()) given[param.name] = sample;
        }
        Json out;
        // The assignment stands inside the macro so that an exception is reported for this job and
        // the result is still there for the checks below.
        ASSERT_NO_THROW(out = norvik::desk::runJob(job, given));
        ASSERT_TRUE(out.is_object()) << out.dump();
        EXPECT_EQ(out["job"], job.name);
        EXPECT_TRUE(out["result"].is_number_integer()) << out.dump();
        EXPECT_TRUE(out["message"].is_string()) << out.dump();
        const std::string expected = job.name == "qr decode" ? "done" : "no-encoder";  // decoding needs no encoder
        EXPECT_EQ(out["outcome"], expected) << out.dump();
    }
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
}

TEST(DeskQr, DrawingsCoverTheSymbolWithItsQuietZone) {
    const norvik::desk::QrSymbol symbol = norvik::desk::qrSymbol("0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60");
    // The smallest QR symbol is 21 modules wide, so anything less means that no symbol was made.
    ASSERT_GT(symbol.width, 20);
    const std::string terminal = norvik::desk::qrTerminal(symbol);
    // The quiet zone is 4 modules on each side, hence 8 more. The terminal drawing puts two rows
    // of modules into one line: a symbol 25 wide would give a size of 33 and 17 lines, the last
    // one half used.
    const int size = symbol.width + 8;
    // (size + 1) / 2 lines of `size` cells, each cell one character.
    EXPECT_EQ(static_cast<int>(std::count(terminal.begin(), terminal.end(), '\n')), (size + 1) / 2);
    const std::string svg = norvik::desk::qrSvg(symbol, 4);
    EXPECT_NE(svg.find("width=\"" + std::to_string(size * 4) + "\""), std::string::npos);
    std::string error;
    // A directory that does not exist makes the write fail for any user, root included. The
    // failure has to come back as false with a text in error.
    EXPECT_FALSE(norvik::desk::writeQrPng(symbol, "/nonexistent-dir/x.png", 4, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
