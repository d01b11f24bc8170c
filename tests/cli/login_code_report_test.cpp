// The card-login code's setting in words, as `norvik login-code status` and
// doctor show it: where the code comes from, each ignored place with its
// reason and remedy, the warning for a file every user may read, and never
// the code itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "norvik/desk/login_code_report.h"

using namespace norvik;
using settings::FileProblem;
using settings::FileStatus;

namespace {

// The path that file() puts into each FileCheck. The expected warnings and remedies below spell it
// out again, so both must change together.
constexpr const char* kFile = "/etc/norvik/reader.conf";
// Its hex spellings, 5A17C0DE and 5a17c0de, are what the table test searches each report for; with
// other bytes here and the same strings there, that search would prove nothing.
constexpr settings::LoginCode kCode{0x5A, 0x17, 0xC0, 0xDE};

// A FileCheck made by hand, with no file on the disk. Just a Valid one carries the code; with the
// other statuses the code field keeps its default. kFile must fit into check.path together with
// its closing zero.
settings::FileCheck file(FileStatus status, FileProblem problem = FileProblem::None) {
    settings::FileCheck check;
    std::strcpy(check.path.data(), kFile);
    check.status = status;
    check.problem = problem;
    if (status == FileStatus::Valid) check.code = kCode;
    return check;
}

// The files keep the order given, and fileCount is both index and count, so the list may hold no
// more checks than found.files has places. Each origin but None gets the code, which gives the
// report something it could show by mistake.
settings::LoginCodeLookup lookup(settings::Origin origin, std::vector<settings::FileCheck> files,
                                 settings::VariableStatus variable = settings::VariableStatus::Unset) {
    settings::LoginCodeLookup found;
    found.origin = origin;
    found.variable = variable;
    for (const settings::FileCheck& check : files) found.files[found.fileCount++] = check;
    if (origin != settings::Origin::None) found.code = kCode;
    return found;
}

// All warnings as one JSON text, so the expected words may stand in whichever warning has them.
// Quotes and backslashes are escaped in that text; the expected words contain none.
std::string warnings(const desk::Json& report) { return report["warnings"].dump(); }

// An empty warningWords is an expectation too: the report must then have no warnings at all.
struct ReportCase {
    const char* name;
    settings::LoginCodeLookup found;
    bool configured;
    const char* source;
    std::vector<std::string> warningWords;  // each must appear in the warnings
};

TEST(LoginCodeReport, SaysWhereTheCodeComesFromAndWhatToDoNeverTheCode) {
    // Still Valid: a file that everyone may read is used and warned about, while one that others
    // may change is Unsafe and ignored.
    settings::FileCheck everyoneMayRead = file(FileStatus::Valid);
    everyoneMayRead.everyoneMayRead = true;
    settings::FileCheck unreadable = file(FileStatus::Unreadable);
    // The words "Permission denied" in the expected warning are the system's text for this error
    // number.
    unreadable.systemError = EACCES;
    settings::FileCheck badLine = file(FileStatus::Invalid, FileProblem::BadValue);
    badLine.line = 2;
    const std::vector<ReportCase> cases = {
        {"the documented file", lookup(settings::Origin::File, {file(FileStatus::Valid)}), true, "file", {}},
        {"a file every user may read: used, with a warning",
         lookup(settings::Origin::File, {everyoneMayRead}), true, "file",
         {"every user of this PC can read the code in /etc/norvik/reader.conf", "sudo chmod 640 /etc/norvik/reader.conf"}},
        {"the variable, the file missing", lookup(settings::Origin::Variable, {file(FileStatus::Missing)},
                                                  settings::VariableStatus::Valid),
         true, "variable", {}},
        {"a file others may change", lookup(settings::Origin::None, {file(FileStatus::Unsafe, FileProblem::WritableByOthers)}),
         false, "none", {"/etc/norvik/reader.conf is ignored: every user may change it", "sudo chmod 640 /etc/norvik/reader.conf"}},
        {"a folder others may change",
         lookup(settings::Origin::None, {file(FileStatus::Unsafe, FileProblem::UnsafeFolder)}), false, "none",
         {"its folder", "sudo chown root:root /etc/norvik && sudo chmod 755 /etc/norvik"}},
        {"a file this user may not read", lookup(settings::Origin::None, {unreadable}), false, "none",
         {"cannot be read by this user (Permission denied)", "sudo usermod -aG plugdev"}},
        {"a bad value on line 2", lookup(settings::Origin::None, {badLine}), false, "none",
         {"is ignored: line 2: the code is not exactly 8 hex digits", "sudo norvik login-code set"}},
        {"no code line", lookup(settings::Origin::None, {file(FileStatus::NoCode)}), false, "none",
         {"is ignored: it has no card-login-code line"}},
        {"an invalid variable, the site build",
         lookup(settings::Origin::SiteBuild, {file(FileStatus::Missing)}, settings::VariableStatus::Invalid), true,
         "site-build", {"NORVIK_CARD_LOGIN_CODE is set, but not to 8 hex digits: ignored; what to do: correct it"}},
    };
    for (const ReportCase& c : cases) {
        const desk::Json report = desk::loginCodeReport(c.found);
        EXPECT_EQ(report["configured"], c.configured) << c.name;
        EXPECT_EQ(report["source"], c.source) << c.name;
        if (c.warningWords.empty()) {
            EXPECT_TRUE(report["warnings"].empty()) << c.name << ": " << warnings(report);
        }
        for (const std::string& words : c.warningWords)
            EXPECT_NE(warnings(report).find(words), std::string::npos) << c.name << ": " << warnings(report);
        // The whole report is searched, not just its warnings, and in both spellings because find
        // minds upper and lower case. The search bites in the rows with an origin; in the others
        // no code was filled in.
        EXPECT_EQ(report.dump().find("5A17C0DE"), std::string::npos) << c.name;
        EXPECT_EQ(report.dump().find("5a17c0de"), std::string::npos) << c.name;
    }
}

TEST(LoginCodeReport, SummaryNamesTheSourceOrTheRemedy) {
    EXPECT_EQ(desk::loginCodeReport(lookup(settings::Origin::File, {file(FileStatus::Valid)}))["summary"],
              "configured, from /etc/norvik/reader.conf");
    EXPECT_EQ(desk::loginCodeReport(lookup(settings::Origin::File, {file(FileStatus::Valid)}))["path"], kFile);
    // No origin and no file checked: the summary must still say what to do.
    const std::string none = desk::loginCodeReport(lookup(settings::Origin::None, {}))["summary"];
    EXPECT_NE(none.find("NOT configured"), std::string::npos) << none;
    EXPECT_NE(none.find("sudo norvik login-code set"), std::string::npos) << none;
    // A file this user may not read: the remedy is the group, not writing
    // the file, which is there already.
    settings::FileCheck unreadable = file(FileStatus::Unreadable);
    unreadable.systemError = EACCES;
    const std::string closed = desk::loginCodeReport(lookup(settings::Origin::None, {unreadable}))["summary"];
    // rfind with position 0 gives 0 just when the text begins with these words, so nothing may
    // stand before them.
    EXPECT_EQ(closed.rfind("NOT configured for this user: /etc/norvik/reader.conf cannot be read by this user", 0), 0U)
        << closed;
    EXPECT_NE(closed.find("to the group plugdev ('sudo usermod -aG plugdev "), std::string::npos) << closed;
    EXPECT_EQ(closed.find("login-code set"), std::string::npos) << closed;
}

}  // namespace
