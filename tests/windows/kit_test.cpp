// The Windows distribution as an integrator tries it, from its bin folder:
// the version resources of the DLL and the programs, norvik.exe's read,
// issue, clear, QR picture and doctor against norvik-encoder-sim.exe, what it
// says when no encoder answers, its login-code set, and a host that was
// compiled and linked as by Visual C++ (msvc_host.c).
//
//     kit_test BIN-FOLDER [MSVC-HOST] [--picture FILE]
//
// With --picture, the checkout symbol that norvik.exe drew is left in FILE
// and its text in FILE.txt, for a QR reader on the build machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

#if !defined(NORVIK_VERSION) || !defined(NORVIK_VENDOR)
#error "the build must define NORVIK_VERSION and NORVIK_VENDOR"
#endif

namespace {

using norvik::test::EncoderSim;
using norvik::test::Subprocess;

constexpr const char* kLoginCode = "11223344";
constexpr int kProgramWaitMs = 60000;

std::string binFolder;
std::string msvcHost;
std::string picturePath;

std::string inBin(const std::string& name) { return binFolder + "\\" + name; }

// ---- Version resources ---------------------------------------------------

// One string of the resource's English (United States, Unicode) table.
std::string versionString(const std::vector<char>& block, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return "(none)";
    return std::string(value, length > 0 ? length - 1 : 0);
}

class VersionResource : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionResource, CarriesTheProjectsVersionAndNames) {
    const std::string file = inBin(GetParam());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << file << " has no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoA(file.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, NORVIK_VERSION);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    EXPECT_EQ(versionString(block, "FileVersion"), NORVIK_VERSION);
    EXPECT_EQ(versionString(block, "ProductVersion"), NORVIK_VERSION);
    EXPECT_EQ(versionString(block, "ProductName"), "NorvikReader");
    EXPECT_EQ(versionString(block, "CompanyName"), NORVIK_VENDOR);
    EXPECT_EQ(versionString(block, "OriginalFilename"), GetParam());
    EXPECT_NE(versionString(block, "FileDescription"), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Kit, VersionResource,
                         ::testing::Values("NorvikReader_Pub.dll", "norvik.exe", "norvik-agent.exe",
                                           "norvik-encoder-sim.exe"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name;
                             for (const char* c = param.param; *c != '\0' && *c != '.'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// ---- Programs against the simulator ---------------------------------------

struct Finished {
    std::optional<int> status;
    std::vector<std::string> lines;
};

// A program of the kit to its end: its exit status and standard output.
Finished runToEnd(const std::string& program, const std::vector<std::string>& args) {
    Subprocess process;
    Finished result;
    if (!process.start(program, args, Subprocess::Input::DevNull)) return result;
    while (std::optional<std::string> line = process.readLine(kProgramWaitMs)) result.lines.push_back(*line);
    result.status = process.waitForExit(kProgramWaitMs);
    return result;
}

class KitAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        norvik::test::setEnvironment("NORVIK_CARD_LOGIN_CODE", kLoginCode);
        ASSERT_TRUE(sim_.start(dir_.path(), {"--command", "place guest 00A1C30D"}));
        ASSERT_EQ(sim_.process().readLine(EncoderSim::kReplyWaitMs), "ok: guest 00A1C30D on the antenna");
        norvik::test::setEnvironment("NORVIK_VIRTUAL_HID_DIR", dir_.path().c_str());
    }
    void TearDown() override {
        norvik::test::unsetEnvironment("NORVIK_VIRTUAL_HID_DIR");
        EXPECT_EQ(sim_.stop(), std::optional<int>(0));
        EXPECT_TRUE(dir_.removeIfEmpty()) << "the simulator left its entry behind";
    }

    norvik::test::TempDir dir_;
    EncoderSim sim_{inBin("norvik-encoder-sim.exe")};
};

TEST_F(KitAgainstSimulator, NorvikReadsIssuesAndClears) {
    const std::string norvik = inBin("norvik.exe");
    Finished read = runToEnd(norvik, {"read"});
    EXPECT_EQ(read.status, std::optional<int>(0));
    EXPECT_EQ(read.lines, std::vector<std::string>{"00A1C30D"});

    EXPECT_EQ(runToEnd(norvik, {"issue", "00A1C30D"}).status, std::optional<int>(0));
    Finished clear = runToEnd(norvik, {"--json", "clear"});
    EXPECT_EQ(clear.status, std::optional<int>(0));
    ASSERT_EQ(clear.lines.size(), 1u);
    EXPECT_NE(clear.lines[0].find("\"wristband\":\"00A1C30D\""), std::string::npos) << clear.lines[0];
    EXPECT_EQ(sim_.command("sounds"), "sounds: 8 9");

    // Nothing on the antenna: the exit status of "no wristband" (docs/norvik.md).
    ASSERT_EQ(sim_.command("remove"), "ok: antenna empty");
    EXPECT_NE(runToEnd(norvik, {"read"}).status, std::optional<int>(0));
}

// The symbol is drawn by the QR and PNG libraries built for Windows.
TEST_F(KitAgainstSimulator, NorvikDrawsTheCheckoutSymbol) {
    ASSERT_EQ(sim_.command("hand-id 278100A6"), "ok: hand-id 278100A6");
    const std::string picture = picturePath.empty() ? dir_ / "checkout.png" : picturePath;
    Finished made = runToEnd(inBin("norvik.exe"), {"qr", "make", "--png", picture});
    ASSERT_EQ(made.status, std::optional<int>(0));
    ASSERT_EQ(made.lines.size(), 1u);
    EXPECT_EQ(made.lines[0].size(), 52u) << made.lines[0];

    std::ifstream png(picture, std::ios::binary);
    char signature[8] = {};
    png.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature, sizeof signature), "\x89PNG\r\n\x1a\n");
    png.close();
    if (picturePath.empty()) {
        std::remove(picture.c_str());
    } else {
        std::ofstream(picture + ".txt") << made.lines[0];
    }
}

// doctor finds the simulator's pipe served, the code in the variable (never
// showing it) and the DLL beside it with its version resource's version.
TEST_F(KitAgainstSimulator, NorvikDoctorNamesThePipeTheCodeAndTheDll) {
    const Finished doctor = runToEnd(inBin("norvik.exe"), {"--json", "doctor"});
    EXPECT_EQ(doctor.status, std::optional<int>(0));
    ASSERT_EQ(doctor.lines.size(), 1u);
    const std::string& json = doctor.lines[0];
    for (const char* piece : {"\"state\":\"listed\"", "\"type\":\"pipe\"", "\"may_open\":true",
                              "\"login_code\":\"valid\"", "\"login_code_source\":\"NORVIK_CARD_LOGIN_CODE\"",
                              "NorvikReader_Pub.dll\"", "\"version\":\"" NORVIK_VERSION "."})
        EXPECT_NE(json.find(piece), std::string::npos) << piece << " in " << json;
    EXPECT_EQ(json.find(kLoginCode), std::string::npos) << "doctor shows the code itself";
}

TEST_F(KitAgainstSimulator, HostLinkedAsByVisualCpp) {
    if (msvcHost.empty()) GTEST_SKIP() << "no MSVC-mode host given";
    const Finished host = runToEnd(msvcHost, {});
    EXPECT_EQ(host.status, std::optional<int>(0));
    EXPECT_EQ(host.lines, (std::vector<std::string>{
                              "ReadRFID 0 00A1C30D",
                              "GetReaderVersion_Ext 0 0156322E31",
                              "pbSetCard 0 3030413143333044",
                              "SetCardTime 0 00A1C30D",
                              "BulidQrCode 0",
                              "DecodeQrCode 0 0ADD",
                              "CloseReader 0",
                          }));
    EXPECT_EQ(sim_.command("sounds"), "sounds: 8 8");
}

// ---- What is in the way when no encoder answers ---------------------------

struct InTheWay {
    const char* name;
    const char* entry;    // the virtual HID directory's one entry; nullptr: none
    const char* message;  // a piece of the failed read's message
};

// A read that finds no encoder says what is in the way and what to do, in
// the words a Windows desk needs: the exit status of no encoder (3).
TEST(KitWithoutEncoder, NorvikSaysWhatIsInTheWay) {
    const InTheWay cases[] = {
        {"an empty directory", nullptr, "no encoder pipe in the virtual HID directory"},
        {"an entry that names a file", "C:\\windows\\win.ini", "no encoder pipe in the virtual HID directory"},
        {"a pipe that nobody serves", "\\\\.\\pipe\\norvik-kit-nobody\r\n", "nobody serves the pipe"},
    };
    const std::string norvik = inBin("norvik.exe");
    norvik::test::setEnvironment("NORVIK_CARD_LOGIN_CODE", kLoginCode);  // the job gets as far as the connect
    for (const InTheWay& c : cases) {
        SCOPED_TRACE(c.name);
        norvik::test::TempDir dir;
        if (c.entry != nullptr) std::ofstream(dir / "encoder", std::ios::binary) << c.entry;
        norvik::test::setEnvironment("NORVIK_VIRTUAL_HID_DIR", dir.path().c_str());
        const Finished read = runToEnd(norvik, {"--json", "read"});
        norvik::test::unsetEnvironment("NORVIK_VIRTUAL_HID_DIR");
        EXPECT_EQ(read.status, std::optional<int>(3));
        ASSERT_EQ(read.lines.size(), 1u);
        EXPECT_NE(read.lines[0].find(c.message), std::string::npos) << read.lines[0];
        EXPECT_NE(read.lines[0].find("norvik-encoder-sim --dir"), std::string::npos) << read.lines[0];
    }
}

// doctor names the pipe that nobody serves, as a finding of its own.
TEST(KitWithoutEncoder, NorvikDoctorNamesThePipeNobodyServes) {
    norvik::test::TempDir dir;
    std::ofstream(dir / "encoder", std::ios::binary) << "\\\\.\\pipe\\norvik-kit-nobody";
    norvik::test::setEnvironment("NORVIK_VIRTUAL_HID_DIR", dir.path().c_str());
    const Finished doctor = runToEnd(inBin("norvik.exe"), {"--json", "doctor"});
    norvik::test::unsetEnvironment("NORVIK_VIRTUAL_HID_DIR");
    EXPECT_EQ(doctor.status, std::optional<int>(3));
    ASSERT_EQ(doctor.lines.size(), 1u);
    for (const char* piece : {"\"subject\":\"virtual-hid-pipe\"", "\"state\":\"not-served\"",
                              "\"may_open\":false", "norvik-kit-nobody"})
        EXPECT_NE(doctor.lines[0].find(piece), std::string::npos) << piece << " in " << doctor.lines[0];
}

// login-code set writes nothing on Windows, reads nothing, and says how the
// code is set there.
TEST(KitWithoutEncoder, NorvikLoginCodeSetPointsToTheSettingsFile) {
    const Finished set = runToEnd(inBin("norvik.exe"), {"--json", "login-code", "set"});
    EXPECT_EQ(set.status, std::optional<int>(1));
    ASSERT_EQ(set.lines.size(), 1u);
    EXPECT_NE(set.lines[0].find("NorvikReader.ini"), std::string::npos) << set.lines[0];
    EXPECT_NE(set.lines[0].find("nothing was written"), std::string::npos) << set.lines[0];
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--picture" && i + 1 < argc) {
            picturePath = argv[++i];
        } else {
            positional.emplace_back(argv[i]);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        std::fprintf(stderr, "usage: kit_test BIN-FOLDER [MSVC-HOST] [--picture FILE]\n");
        return 2;
    }
    binFolder = positional[0];
    if (positional.size() == 2) msvcHost = positional[1];
    return RUN_ALL_TESTS();
}
