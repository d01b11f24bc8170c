// The desk layer without an encoder: argument checks, result codes in
// words, the doctor's look at sysfs, the QR symbol drawings.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desk.h"

namespace {

namespace fs = std::filesystem;
using norvik::desk::Json;

const norvik::desk::Job& job(const char* name) {
    const norvik::desk::Job* found = norvik::desk::findJob(name);
    if (found == nullptr) throw std::runtime_error(std::string("no job ") + name);
    return *found;
}

struct ArgumentCase {
    const char* job;
    const char* given;     // JSON
    const char* canonical; // JSON of the checked arguments, or nullptr when refused
    const char* problem;   // a piece of the message when refused
};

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
        const norvik::desk::Parsed parsed = norvik::desk::parseArguments(job(c.job), Json::parse(c.given));
        if (c.canonical != nullptr) {
            ASSERT_TRUE(parsed.args) << parsed.error.dump();
            EXPECT_EQ(*parsed.args, Json::parse(c.canonical));
        } else {
            ASSERT_FALSE(parsed.args);
            EXPECT_EQ(parsed.error["result"], -1);
            EXPECT_EQ(parsed.error["ok"], false);
            EXPECT_EQ(parsed.error["outcome"], "bad-argument");
            EXPECT_NE(parsed.error["message"].get<std::string>().find(c.problem), std::string::npos)
                << parsed.error["message"];
        }
    }
}

struct WordsCase {
    const char* job;
    std::int32_t result;
    const char* outcome;
    const char* message;  // a piece of it
};

// The same code reads differently per export family.
const WordsCase kWordsCases[] = {
    {"read", 0, "done", "done"},
    {"read", 1, "no-encoder", "no encoder found"},
    {"read", 2, "link", "card login failed"},
    {"read", 3, "no-wristband", "no wristband on the encoder (status 1)"},
    {"read", 8, "refused", "(status 6)"},
    {"read", 257, "link", "no reply from the encoder within 2 seconds (status 255)"},
    {"issue", 7, "clock", "PC's clock"},
    {"issue", 8, "wrong-kind", "not a guest wristband"},
    {"fitness issue", 8, "wrong-kind", "not a fitness wristband"},
    {"fitness clear", 7, "refused", "clock wrong (status 5)"},
    {"locker get", 6, "refused", "locker number (status 4)"},
    {"eeprom write", 2, "link", "no reply came within 2 seconds"},
    {"sound", 255, "link", "no reply"},
    {"sound", 3, "refused", "(status 3)"},
    {"qr decode", 1, "check-byte", "check byte"},
};

TEST(DeskResults, CodesInWordsPerFamily) {
    for (const WordsCase& c : kWordsCases) {
        SCOPED_TRACE(std::string(c.job) + " " + std::to_string(c.result));
        const Json out = norvik::desk::resultFor(job(c.job), c.result);
        EXPECT_EQ(out["job"], c.job);
        EXPECT_EQ(out["result"], c.result);
        EXPECT_EQ(out["ok"], c.result == 0);
        EXPECT_EQ(out["outcome"], c.outcome);
        EXPECT_NE(out["message"].get<std::string>().find(c.message), std::string::npos) << out["message"];
    }
    // The clear's own variants are chosen by its flags, not by the table row.
    EXPECT_EQ(norvik::desk::resultFor(job("clear"), 8)["outcome"], "wrong-kind");
}

class ScratchTree {
public:
    ScratchTree() {
        char pattern[] = "/tmp/norvik-desk-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) root_ = pattern;
    }
    ~ScratchTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void write(const fs::path& relative, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
        fs::permissions(root_ / relative, perms);
    }
    fs::path path(const char* relative) const { return root_ / relative; }

private:
    fs::path root_;
};

TEST(DeskDoctor, FindsTheEncodersAmongTheHidrawDevicesAndTellsWhoMayOpenThem) {
    ScratchTree tree;
    tree.write("sys/hidraw0/device/uevent", "DRIVER=hid-generic\nHID_ID=0003:000010C4:000083CD\nHID_NAME=Encoder A\n");
    tree.write("sys/hidraw1/device/uevent", "HID_ID=0003:0000046D:0000C52B\nHID_NAME=Receiver\n");
    tree.write("sys/hidraw2/device/uevent", "HID_ID=0003:000010c4:000083cd\nHID_NAME=Encoder B\n");
    tree.write("sys/hidraw3/device/uevent", "HID_ID=0003:000010C4:000083CD\nHID_NAME=Unplugged\n");
    tree.write("dev/hidraw0", "");
    tree.write("dev/hidraw1", "");
    tree.write("dev/hidraw2", "", fs::perms::none);
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    ::setenv("NORVIK_CARD_LOGIN_CODE", "5A17C0DE", 1);

    norvik::desk::DoctorOptions options;
    options.sysfsRoot = tree.path("sys").string();
    options.devRoot = tree.path("dev").string();
    options.udevRulePath = tree.path("rules/70-norvik-encoder.rules").string();
    tree.write("rules/70-norvik-encoder.rules", "# the encoder\nSUBSYSTEM==\"hidraw\"\n");
    const Json report = norvik::desk::doctor(options);

    const Json& devices = report["hid_devices"];
    ASSERT_EQ(devices.size(), 3u) << devices.dump();
    EXPECT_EQ(devices[0]["node"], tree.path("dev/hidraw0").string());
    EXPECT_EQ(devices[0]["name"], "Encoder A");
    EXPECT_EQ(devices[0]["may_open"], true);
    if (::geteuid() != 0) {
        EXPECT_EQ(devices[1]["may_open"], false) << "mode 000";
    }
    EXPECT_EQ(devices[2]["exists"], false);
    EXPECT_EQ(report["udev_rule"]["installed"], true);
    EXPECT_EQ(report["udev_rule"]["path"], options.udevRulePath);
    EXPECT_EQ(report["login_code"], "valid");
    EXPECT_EQ(report["virtual_hid_dir"], nullptr);
    EXPECT_EQ(report.dump().find("5A17C0DE"), std::string::npos);
    // The rule is shown since a device cannot be opened.
    const std::string lines = report["report"].dump();
    EXPECT_NE(lines.find("SUBSYSTEM"), std::string::npos) << lines;
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
}

// A well-formed argument of each kind, so that every job of the table runs.
Json sampleArgument(norvik::desk::Kind kind) {
    using norvik::desk::Kind;
    switch (kind) {
        case Kind::Wristband: return "00A1C30D";
        case Kind::Word16:
        case Kind::Address16: return "2A10";
        case Kind::FlashData: return "12345678";
        case Kind::Em4100: return "0102030405";
        case Kind::Digits4: return "17";
        case Kind::Byte: return "3";
        case Kind::Channel: return "female";
        case Kind::HandType: return "service-card";
        case Kind::CheckoutText: return "0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60";
        case Kind::Password: return "4711";
        case Kind::Flag: return false;
        case Kind::Path: return nullptr;  // optional everywhere; no file is written
    }
    return nullptr;
}

// Every job gives a whole result object when no encoder is there, whatever
// data it would have added on success.
TEST(DeskResults, EveryJobAnswersWithoutAnEncoder) {
    ScratchTree tree;
    tree.write("encoder/.keep", "");
    ::setenv("NORVIK_VIRTUAL_HID_DIR", tree.path("encoder").c_str(), 1);
    ::setenv("NORVIK_CARD_LOGIN_CODE", "5A17C0DE", 1);
    for (const norvik::desk::Job& job : norvik::desk::jobs()) {
        SCOPED_TRACE(job.name);
        Json given = Json::object();
        for (const norvik::desk::Param& param : job.params) {
            const Json sample = sampleArgument(param.kind);
            if (!sample.is_null()) given[param.name] = sample;
        }
        Json out;
        ASSERT_NO_THROW(out = norvik::desk::runJob(job, given));
        ASSERT_TRUE(out.is_object()) << out.dump();
        EXPECT_EQ(out["job"], job.name);
        EXPECT_TRUE(out["result"].is_number_integer()) << out.dump();
        EXPECT_TRUE(out["message"].is_string()) << out.dump();
        const std::string expected = job.family == norvik::desk::Family::Decode ? "done" : "no-encoder";
        EXPECT_EQ(out["outcome"], expected) << out.dump();
    }
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    ::unsetenv("NORVIK_CARD_LOGIN_CODE");
}

TEST(DeskQr, DrawingsCoverTheSymbolWithItsQuietZone) {
    const norvik::desk::QrSymbol symbol = norvik::desk::qrSymbol("0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60");
    ASSERT_GT(symbol.width, 20);
    const std::string terminal = norvik::desk::qrTerminal(symbol);
    const int size = symbol.width + 8;
    // (size + 1) / 2 lines of `size` cells, each cell one character.
    EXPECT_EQ(static_cast<int>(std::count(terminal.begin(), terminal.end(), '\n')), (size + 1) / 2);
    const std::string svg = norvik::desk::qrSvg(symbol, 4);
    EXPECT_NE(svg.find("width=\"" + std::to_string(size * 4) + "\""), std::string::npos);
    std::string error;
    EXPECT_FALSE(norvik::desk::writeQrPng(symbol, "/nonexistent-dir/x.png", 4, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
