// Where the card-login code comes from: the settings file's text, which
// files are trusted, which place wins, and the library's logins using it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "support/permissions.h"
#endif

#include "NorvikReader.h"
#include "fake_hid.h"
#include "settings/login_code.h"
#include "support/environment.h"
#include "support/reader_seams.h"
#include "support/temp_dir.h"

using namespace norvik;
using settings::FileProblem;
using settings::FileStatus;
using settings::LoginCode;
using settings::Origin;

namespace {

// Follows the card-login code from text to use, one stage at a time. Text goes through the parser,
// which yields a status, a problem, a line number and the code. Files on disk are then checked for
// size, kind, owner and permissions, with separate cases for Windows and for other systems. The
// lookup tests put variable, files and site build in competition, and the last fixture calls
// ReadKey and reads the code out of the report it sent. Apart from that last part, the settings
// functions are called directly, without an encoder.
const std::string kValidText = "card-login-code = 5A17C0DE\n";

// A missing code becomes "none", while a code that was never filled in prints as 00000000, so the
// tests can tell the two apart.
std::string codeText(const std::optional<LoginCode>& code) {
    if (!code) return "none";
    char text[9] = {};
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // Four bytes therefore fill exactly the nine characters of the buffer.
    for (std::size_t i = 0; i < code->size(); ++i) std::snprintf(text + 2 * i, 3, "%02X", (*code)[i]);
    return text;
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line feeds as they are on Windows too, so the size tests get exactly
    // the number of bytes they ask for. An existing file is replaced, and the stream is closed on
    // return, before a check opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The order of the paths is the order in which they are tried.
settings::SettingsPlaces placesOf(std::initializer_list<std::string> paths) {
    settings::SettingsPlaces places;
    for (const std::string& path : paths) places.add(path.c_str());
    return places;
}

// ---- The file's text ----

struct TextCase {
    const char* name;
    std::string text;
    FileStatus status;
    FileProblem problem = FileProblem::None;
    // Counted from 1; 0 means that no line is at fault, as in the valid and the no-code cases.
    unsigned line = 0;
};

TEST(SettingsText, ReadsOnlyWhatItUnderstandsAndNamesTheLineAtFault) {
    const std::vector<TextCase> cases = {
        {"the documented line", kValidText, FileStatus::Valid},
        {"no blanks, lower case", "card-login-code=5a17c0de", FileStatus::Valid},
        {"comments, blank lines, tabs", "# site\n\n; old\n\tcard-login-code\t=\t5A17C0DE  \n# end\n", FileStatus::Valid},
        {"Windows editor: byte-order mark, CR LF", "\xEF\xBB\xBF# site\r\ncard-login-code = 5A17C0DE\r\n", FileStatus::Valid},
        {"empty file", "", FileStatus::NoCode},
        {"comments only", "# card-login-code = 5A17C0DE\n", FileStatus::NoCode},
        {"seven digits", "card-login-code = 5A17C0D\n", FileStatus::Invalid, FileProblem::BadValue, 1},
        {"nine digits", "card-login-code = 5A17C0DE0\n", FileStatus::Invalid, FileProblem::BadValue, 1},
        {"not a hex digit", "\ncard-login-code = 5A17C0DG\n", FileStatus::Invalid, FileProblem::BadValue, 2},
        {"blank inside the value", "card-login-code = 5A17 C0DE\n", FileStatus::Invalid, FileProblem::BadValue, 1},
        {"no value", "card-login-code =\n", FileStatus::Invalid, FileProblem::BadValue, 1},
        {"given twice", kValidText + kValidText, FileStatus::Invalid, FileProblem::RepeatedKey, 2},
        {"a valid code, then a bad line", kValidText + "oops\n", FileStatus::Invalid, FileProblem::Malformed, 2},
        {"code without key", "5A17C0DE\n", FileStatus::Invalid, FileProblem::Malformed, 1},
        {"section header", "[NorvikReader]\n" + kValidText, FileStatus::Invalid, FileProblem::Malformed, 1},
        {"blank inside the key", "card login code = 5A17C0DE\n", FileStatus::Invalid, FileProblem::Malformed, 1},
        {"misspelt key", "card_login_code = 5A17C0DE\n", FileStatus::Invalid, FileProblem::UnknownKey, 1},
        {"key in capitals", "CARD-LOGIN-CODE = 5A17C0DE\n", FileStatus::Invalid, FileProblem::UnknownKey, 1},
        {"NUL byte", std::string("card-login-code = 5A17C0DE\0\n", 29), FileStatus::Invalid, FileProblem::Malformed, 1},
    };
    for (const TextCase& c : cases) {
        // A new result for each case, so that a code or line number from the case before cannot
        // make this one pass.
        settings::FileCheck check;
        settings::parseSettingsText(c.text.data(), c.text.size(), check);
        EXPECT_EQ(check.status, c.status) << c.name;
        EXPECT_EQ(check.problem, c.problem) << c.name;
        EXPECT_EQ(check.line, c.line) << c.name;
        const bool valid = c.status == FileStatus::Valid;
        // The code must stay all zeros unless the whole text is valid, so a caller never finds a
        // half-read or rejected value in it.
        EXPECT_EQ(codeText(check.code), valid ? "5A17C0DE" : "00000000") << c.name;
    }
}

TEST(SettingsText, WrittenTextReadsBackAsTheSameCode) {
    // The bytes include a leading zero digit and a whole zero byte, which would be lost if the
    // writer did not pad each byte to two digits.
    const std::string text = settings::settingsText(LoginCode{0x0A, 0xB1, 0x00, 0xFF});
    settings::FileCheck check;
    settings::parseSettingsText(text.data(), text.size(), check);
    EXPECT_EQ(check.status, FileStatus::Valid);
    EXPECT_EQ(codeText(check.code), "0AB100FF");
    EXPECT_NE(text.find("card-login-code = 0AB100FF\n"), std::string::npos) << text;
}

// ---- The file on disk ----

class SettingsFileTest : public ::testing::Test {
protected:
    settings::FileCheck check() const { return settings::checkSettingsFile(file.c_str()); }

    test::TempDir dir;
    // Built from the folder above, so the two members must keep this order.
    std::string file = dir / "reader.conf";
};

TEST_F(SettingsFileTest, MissingTooLargeAndAFolderInItsPlace) {
    EXPECT_EQ(check().status, FileStatus::Missing);
    // A missing folder counts as a missing file, not as one that cannot be read.
    EXPECT_EQ(settings::checkSettingsFile((dir / "no-such-folder/reader.conf").c_str()).status, FileStatus::Missing);

    // Too large by the 27 bytes of the valid line. The code stands at the very start, so reading
    // only the first part of the file would wrongly accept it.
    writeFile(file, kValidText + std::string(settings::kMaxSettingsFileSize, '#'));
    EXPECT_EQ(check().problem, FileProblem::TooLarge);
    // Filled up with empty lines, which the parser skips, so the size is the only thing being
    // tested.
    writeFile(file, kValidText + std::string(settings::kMaxSettingsFileSize - kValidText.size(), '\n'));
    EXPECT_EQ(check().status, FileStatus::Valid);  // exactly the largest size

    // The file has to go first, because a directory cannot be created under a name that is already
    // taken.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    const settings::FileCheck folder = check();
#if defined(_WIN32)
    EXPECT_EQ(folder.status, FileStatus::Unreadable);
#else
    EXPECT_EQ(folder.status, FileStatus::Unsafe);
    EXPECT_EQ(folder.problem, FileProblem::NotAFile);
#endif
    // The path is kept on a failed check too, so a report can say which place was at fault.
    EXPECT_STREQ(folder.path.data(), file.c_str());
}

#if defined(_WIN32)

// Another program holds the file open for itself: unreadable, with the
// system's reason kept.
TEST_F(SettingsFileTest, FileHeldByAnotherProgramIsUnreadable) {
    writeFile(file, kValidText);
    // A share mode of 0 refuses every further open until this handle is closed.
    HANDLE held = ::CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Checked while the handle is held but compared after it is closed, so a failed comparison
    // cannot leave the file locked.
    const settings::FileCheck locked = check();
    ::CloseHandle(held);
    EXPECT_EQ(locked.status, FileStatus::Unreadable);
    EXPECT_EQ(locked.systemError, static_cast<int>(ERROR_SHARING_VIOLATION));
    // The same file is valid again once released, which shows that the lock was the only obstacle.
    EXPECT_EQ(check().status, FileStatus::Valid);
}

// Beside the module that carries the library (here the test program,
// which links it in), then under %ProgramData%, or the shell's common
// data folder where that variable is missing (Windows XP).
TEST(SettingsPlaces, BesideTheModuleThenUnderProgramData) {
    char program[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    // The + 1 keeps the trailing backslash, so the file name can be appended directly.
    const std::string folder = std::string(program).substr(0, std::string(program).rfind('\\') + 1);

    test::setEnvironment("ProgramData", "C:\\SiteData");
    settings::SettingsPlaces places = settings::settingsPlaces();
    ASSERT_EQ(places.count, 2u);
    EXPECT_EQ(std::string(places.paths[0].data()), folder + "NorvikReader.ini");
    EXPECT_EQ(std::string(places.paths[1].data()), "C:\\SiteData\\NorvikReader\\NorvikReader.ini");

    test::unsetEnvironment("ProgramData");
    places = settings::settingsPlaces();
    ASSERT_EQ(places.count, 2u);
    const std::string shared = places.paths[1].data();
    // The path must be longer than the fixed tail, which means that some folder was found to put
    // in front of it.
    EXPECT_GT(shared.size(), std::string("\\NorvikReader\\NorvikReader.ini").size()) << shared;
    // 30 is the length of the tail: two backslashes, the 12 letters of the folder and the 16
    // characters of the file name. The folder before it differs between systems and is not
    // compared.
    EXPECT_EQ(shared.substr(shared.size() - 30), "\\NorvikReader\\NorvikReader.ini") << shared;
}

#else

struct ModeCase {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
    FileStatus status;
    FileProblem problem;
    // Expected only for a file that is accepted: the 0666 row has it false although its read bit
    // for others is set.
    bool everyoneMayRead;
};

// The documented 0640 is read; a file every user may read is still used
// (doctor warns); one that every user may change, or whose folder every
// user may change, is ignored.
TEST_F(SettingsFileTest, TrustedOnlyWhileOthersCannotChangeIt) {
    // Write access for the group is accepted, write access for others is not, even without read
    // access as in 0602. The sticky bit in 01777 stops users from removing each other's files, but
    // such a folder is still refused.
    const std::vector<ModeCase> cases = {
        {"0640 as documented", 0640, 0755, FileStatus::Valid, FileProblem::None, false},
        {"0600", 0600, 0700, FileStatus::Valid, FileProblem::None, false},
        {"group may write", 0660, 0755, FileStatus::Valid, FileProblem::None, false},
        {"every user may read", 0644, 0755, FileStatus::Valid, FileProblem::None, true},
        {"every user may write", 0666, 0755, FileStatus::Unsafe, FileProblem::WritableByOthers, false},
        {"only others may write", 0602, 0755, FileStatus::Unsafe, FileProblem::WritableByOthers, false},
        {"every user may change the folder", 0640, 0777, FileStatus::Unsafe, FileProblem::UnsafeFolder, false},
        {"sticky folder every user may write", 0640, 01777, FileStatus::Unsafe, FileProblem::UnsafeFolder, false},
    };
    writeFile(file, kValidText);
    for (const ModeCase& c : cases) {
        // The modes are set with chmod because the mode of a newly created file is cut down by the
        // process's umask.
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
        const settings::FileCheck got = check();
        EXPECT_EQ(got.status, c.status) << c.name;
        EXPECT_EQ(got.problem, c.problem) << c.name;
        EXPECT_EQ(got.everyoneMayRead, c.everyoneMayRead) << c.name;
        // An ignored file must not hand over its code, although the text in it is valid in every
        // row.
        EXPECT_EQ(codeText(got.code), c.status == FileStatus::Valid ? "5A17C0DE" : "00000000") << c.name;
    }
    // The last row leaves the folder open to everyone; this closes it again before the fixture is
    // taken down.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
}

TEST_F(SettingsFileTest, UnreadableFileKeepsTheSystemsReason) {
    writeFile(file, kValidText);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // Declared outside the block so that the result outlives the guard.
    settings::FileCheck got;
    {
        // Root can open a file whatever its mode, so without this guard the check would succeed
        // when the tests run as root. It covers the check alone.
        const test::WithoutPermissionOverride asAnOrdinaryUser;
        got = check();
    }
    EXPECT_EQ(got.status, FileStatus::Unreadable);
    EXPECT_EQ(got.systemError, EACCES);
    EXPECT_EQ(codeText(got.code), "00000000");
}

// Links, pipes and devices are not followed or read (a pipe would
// otherwise block the login); another user's file is not trusted.
TEST_F(SettingsFileTest, OnlyAPlainFileOfRootOrThisUserIsRead) {
    const std::string target = dir / "target.conf";
    // The target is a valid file, so the link itself is the only reason for the refusal.
    writeFile(target, kValidText);
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    EXPECT_EQ(check().problem, FileProblem::NotAFile) << "link";
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(check().problem, FileProblem::NotAFile) << "pipe";
    std::filesystem::remove(file);

    // Leaves the test here for an ordinary user; the link and pipe checks above have already run.
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    constexpr uid_t kNobody = 65534;
    writeFile(file, kValidText);
    ASSERT_EQ(::chown(file.c_str(), kNobody, 0), 0);
    EXPECT_EQ(check().problem, FileProblem::UntrustedOwner);
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, 0), 0);
    // The file goes back to root, so the folder's owner is the only thing left to object to.
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    EXPECT_EQ(check().problem, FileProblem::UnsafeFolder);
}

TEST(SettingsPlaces, TheSystemFileOnLinux) {
    const settings::SettingsPlaces places = settings::settingsPlaces();
    ASSERT_EQ(places.count, 1u);
    EXPECT_STREQ(places.paths[0].data(), "/etc/norvik/reader.conf");
}

#endif

// ---- Which place wins ----

struct PrecedenceCase {
    const char* name;
    const char* variable;  // nullptr: unset
    const char* first;     // file texts; nullptr: no file
    const char* second;
    settings::SiteCode site;
    Origin origin;
    std::string code;
    // Index into the places, 0 for the first file; compared only when the code came from a file.
    std::size_t fileUsed = 0;
};

TEST(LoginCodePrecedence, VariableThenFilesInOrderThenSiteBuild) {
    const settings::SiteCode site{true, LoginCode{0x51, 0x7E, 0xB0, 0x1D}};
    // A site build can be known to carry a code without the code being at hand. The origin is then
    // still SiteBuild, but the code is empty.
    const settings::SiteCode siteKnownOnlyAsPresent{true, std::nullopt};
    const char* valid = "card-login-code = 5A17C0DE\n";
    const char* other = "card-login-code = 0A0B0C0D\n";
    const char* invalid = "card-login-code = 5A17C0D\n";
    const char* noCode = "# nothing yet\n";
    // An unusable source is passed over and does not end the search: the seven digits of "1234ABC"
    // lead on to the first file, and a seven-digit first file to the second. In the row that is
    // invalid everywhere, variable, first and second file all drop out, and the site build's
    // 517EB01D is what remains.
    const std::vector<PrecedenceCase> cases = {
        {"variable first", "1234ABCD", valid, other, site, Origin::Variable, "1234ABCD"},
        {"invalid variable: the file", "1234ABC", valid, other, site, Origin::File, "5A17C0DE", 0},
        {"empty variable: the file", "", valid, nullptr, site, Origin::File, "5A17C0DE", 0},
        {"no first file: the second", nullptr, nullptr, other, site, Origin::File, "0A0B0C0D", 1},
        {"invalid first file: the second", nullptr, invalid, other, site, Origin::File, "0A0B0C0D", 1},
        {"first file without code: the second", nullptr, noCode, other, {}, Origin::File, "0A0B0C0D", 1},
        {"invalid everywhere: the site build", "XYZ", invalid, noCode, site, Origin::SiteBuild, "517EB01D"},
        {"site build known only as present", nullptr, nullptr, nullptr, siteKnownOnlyAsPresent, Origin::SiteBuild,
         "none"},
        {"nothing at all", nullptr, invalid, nullptr, {}, Origin::None, "none"},
    };
    for (const PrecedenceCase& c : cases) {
        // A new folder for each row, since a file left by an earlier row would stand in for one
        // that should be missing.
        test::TempDir dir;
        const std::string first = dir / "first.ini";
        const std::string second = dir / "second.ini";
        if (c.first != nullptr) writeFile(first, c.first);
        if (c.second != nullptr) writeFile(second, c.second);
        const settings::SettingsPlaces places = placesOf({first, second});
        // The depth may change how much is looked at, never which source wins, so both have to
        // give the same answer.
        for (const settings::Depth depth : {settings::Depth::FirstValid, settings::Depth::Everything}) {
            const settings::LoginCodeLookup found = settings::lookUpLoginCode(c.variable, places, c.site, depth);
            EXPECT_EQ(found.origin, c.origin) << c.name;
            EXPECT_EQ(codeText(found.code), c.code) << c.name;
            if (c.origin == Origin::File) {
                EXPECT_EQ(found.fileUsed, c.fileUsed) << c.name;
            }
        }
        // A report looks at every place; a login stops at the first valid one.
        const auto everything = settings::lookUpLoginCode(c.variable, places, c.site, settings::Depth::Everything);
        // Both places are listed even when a file is missing or the variable has already won.
        EXPECT_EQ(everything.fileCount, 2u) << c.name;
        // Reported whenever the site build carries a code, not only when that code is the one
        // used.
        EXPECT_EQ(everything.siteBuild, c.site.present) << c.name;
        if (c.origin == Origin::Variable) {
            // A valid variable ends a login's search before any file is looked at.
            EXPECT_EQ(settings::lookUpLoginCode(c.variable, places, c.site, settings::Depth::FirstValid).fileCount, 0u);
        }
    }
}

// ---- The library's logins ----

// The library reads the file at every login: a changed code is used at the
// next one, and a file that others may change is not used at all.
class LoginFromSettingsFileTest : public ::testing::Test {
protected:
    LoginFromSettingsFileTest() {
        test::unsetEnvironment(settings::kLoginCodeVariable);
        test::setSettingsPlaces(&places);
        encoder.model.loginCode = sim::Word4{0x5A, 0x17, 0xC0, 0xDE};
        sim::Wristband band;
        band.key = {0x11, 0x22, 0x33, 0x44};
        encoder.model.place(band);
    }

    std::vector<std::uint8_t> sentLoginCode() const {
        if (encoder.written.empty()) return {};
        // Skips the report id and the command code and takes the four bytes after them. Only the
        // first report is looked at, so a test has to clear the written list before the next login
        // it wants to inspect.
        return {encoder.written[0].begin() + 2, encoder.written[0].begin() + 6};
    }

    test::FakeHidScope scope;  // restores the places and the variable at the end
    test::FakeDevice& encoder = scope.hid.attach(1);
    test::TempDir dir;
    std::string file = dir / "NorvikReader.ini";
    // Built from file, which is built from dir, so these three members must stay in this order.
    settings::SettingsPlaces places = placesOf({file});
};

TEST_F(LoginFromSettingsFileTest, EveryLoginReadsTheFileAgain) {
    std::uint8_t out[4] = {};
    // The result is the same 2 as for a refused login; only the empty list of reports shows that
    // nothing went out.
    EXPECT_EQ(ReadKey(out), 2);  // no file yet: no login, nothing sent
    EXPECT_TRUE(encoder.written.empty());

    writeFile(file, kValidText);
    EXPECT_EQ(ReadKey(out), 0);
    EXPECT_EQ(sentLoginCode(), (std::vector<std::uint8_t>{0x5A, 0x17, 0xC0, 0xDE}));

    encoder.written.clear();
    writeFile(file, "card-login-code = 0A0B0C0D\n");
    // The encoder still expects 5A17C0DE, so the changed code is refused. That it was sent at all
    // shows that the file was read again and not remembered.
    EXPECT_EQ(ReadKey(out), 2);  // sent, and refused by the encoder
    EXPECT_EQ(sentLoginCode(), (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));

    encoder.written.clear();
    // The file still holds the wrong code, so the success below can only come from the variable.
    // Lower-case digits are accepted here as they are in the file.
    test::setEnvironment(settings::kLoginCodeVariable, "5a17c0de");  // the variable comes first
    EXPECT_EQ(ReadKey(out), 0);
    EXPECT_EQ(sentLoginCode(), (std::vector<std::uint8_t>{0x5A, 0x17, 0xC0, 0xDE}));
}

#if !defined(_WIN32)
TEST_F(LoginFromSettingsFileTest, FileOthersMayChangeIsNotUsed) {
    writeFile(file, kValidText);
    // The text holds the right code and would log in, so the mode alone is what keeps it from
    // being used.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    std::uint8_t out[4] = {};
    EXPECT_EQ(ReadKey(out), 2);
    // The login stops before the encoder is asked, as it does when there is no file at all.
    EXPECT_TRUE(encoder.written.empty());
}
#endif

}  // namespace
