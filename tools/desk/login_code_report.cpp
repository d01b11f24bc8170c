#include "norvik/desk/login_code_report.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "norvik/desk/login_code_source.h"
#include "outcome/guides.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace norvik::desk {
namespace {

using settings::FileCheck;
using settings::FileProblem;
using settings::FileStatus;
using settings::Origin;

#if defined(_WIN32)
constexpr const char* kSettingsFileWords = "NorvikReader.ini beside NorvikReader_Pub.dll or under %ProgramData%\\NorvikReader";
constexpr const char* kSetCode = "write the site's card-login code into NorvikReader.ini (see " NORVIK_GUIDE("deployment.md") ")";
constexpr const char* kRewrite = "write the file anew (see " NORVIK_GUIDE("deployment.md") ")";
#else
constexpr const char* kSettingsFileWords = settings::kSystemSettingsFile;
constexpr const char* kSetCode =
    "set the site's card-login code with 'sudo norvik login-code set' (see " NORVIK_GUIDE("deployment.md") ")";
constexpr const char* kRewrite = "write it anew with 'sudo norvik login-code set'";
#endif
constexpr const char* kSiteBuildWords = "this site's build of the library";

struct Named {
    int value;
    const char* name;
};

// The strings are the values of the report's "status" field, so rewording one changes the output.
// The array size must match the rows: a spare slot would be zero-filled, with value 0 and a null
// name.
constexpr std::array<Named, 6> kStatusNames{{
    {static_cast<int>(FileStatus::Missing), "missing"},
    {static_cast<int>(FileStatus::Unreadable), "unreadable"},
    {static_cast<int>(FileStatus::Unsafe), "unsafe"},
    {static_cast<int>(FileStatus::Invalid), "invalid"},
    {static_cast<int>(FileStatus::NoCode), "no-code"},
    {static_cast<int>(FileStatus::Valid), "valid"},
}};

constexpr std::array<Named, 4> kOriginNames{{
    {static_cast<int>(Origin::None), "none"},
    {static_cast<int>(Origin::Variable), "variable"},
    {static_cast<int>(Origin::File), "file"},
    {static_cast<int>(Origin::SiteBuild), "site-build"},
}};

// Works on plain ints so that one template serves the tables of both enums. A value without a row
// comes out as "unknown", not as a null pointer.
template <std::size_t N>
const char* nameOf(const std::array<Named, N>& names, int value) {
    for (const Named& entry : names)
        if (entry.value == value) return entry.name;
    return "unknown";
}

// Why a file gives no code, and the remedy, in an installer's words; FILE
// and FOLDER stand for the file's path and its folder.
struct ProblemWords {
    FileProblem problem;
    const char* reason;
    const char* remedy;  // nullptr: write the file anew
};

// A new FileProblem value needs a row here, or fileProblem() reports nothing for it. As above, the
// size must match the rows, since a spare one would have a null reason.
constexpr std::array<ProblemWords, 9> kProblemWords{{
    {FileProblem::NotAFile, "it is not a plain file (a link, a folder or a device)", nullptr},
    {FileProblem::UntrustedOwner, "it belongs to a user other than root", "give it to root: 'sudo chown root:plugdev FILE'"},
    {FileProblem::WritableByOthers, "every user may change it", "'sudo chmod 640 FILE'"},
    {FileProblem::UnsafeFolder, "its folder is not root's, or every user may change it",
     "'sudo chown root:root FOLDER && sudo chmod 755 FOLDER'"},
    {FileProblem::TooLarge, "it is larger than a settings file can be", nullptr},
    {FileProblem::Malformed, "a line is not 'card-login-code = XXXXXXXX'", nullptr},
    {FileProblem::UnknownKey, "a line names a setting other than card-login-code", nullptr},
    {FileProblem::BadValue, "the code is not exactly 8 hex digits", nullptr},
    {FileProblem::RepeatedKey, "card-login-code is given twice", nullptr},
}};

const ProblemWords* wordsFor(FileProblem problem) {
    for (const ProblemWords& entry : kProblemWords)
        if (entry.problem == problem) return &entry;
    return nullptr;
}

// The search resumes behind the inserted text, so a path that itself contains the word is not
// replaced again, which could go on forever. The word must not be empty, as an empty one matches
// at every position.
std::string replaced(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

#if !defined(_WIN32)
std::string thisUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}
#endif

// Without a code: what is in the way for this user, when a place gives one
// it cannot use (a file it may not read), else that none is set.
std::string notConfiguredSummary(const std::vector<LoginCodeProblem>& problems) {
    const std::string fails = "every wristband job fails at the card login; ";
    if (problems.empty()) return "NOT configured: " + fails + setLoginCodeRemedy();
    return "NOT configured for this user: " + problems.front().text + "; " + fails + problems.front().remedy;
}

std::string systemReason(int error) {
#if defined(_WIN32)
    return "system error " + std::to_string(error);
#else
    return std::strerror(error);
#endif
}

// Why the file gives no code, with what to do; nothing for a missing or a
// valid file.
bool fileProblem(const FileCheck& file, LoginCodeProblem& out) {
    const std::string path = file.path.data();
    switch (file.status) {
    case FileStatus::Missing:
    case FileStatus::Valid:
        return false;
    case FileStatus::Unreadable:
        out.text = path + " cannot be read by this user (" + systemReason(file.systemError) + "): ignored";
#if defined(_WIN32)
        out.remedy = "check the file and its folder";
#else
        out.remedy = file.systemError == EACCES ? "add " + thisUser() + " to the group plugdev ('sudo usermod -aG plugdev " +
                                                      thisUser() + "') and log in again"
                                                : "check the file and its folder";
#endif
        return true;
    case FileStatus::NoCode:
        out.text = path + " is ignored: it has no card-login-code line";
        out.remedy = kRewrite;
        return true;
    case FileStatus::Unsafe:
    case FileStatus::Invalid:
        break;
    }
    const ProblemWords* words = wordsFor(file.problem);
    if (words == nullptr) return false;
    out.text = path + " is ignored: " + (file.line > 0 ? "line " + std::to_string(file.line) + ": " : "") + words->reason;
    out.remedy = words->remedy == nullptr ? kRewrite : replaced(replaced(words->remedy, "FOLDER", folderOf(path)), "FILE", path);
    return true;
}

// fileUsed is read only when the origin is File. The result is empty for Origin::None, which
// loginCodeReport() passes on as "where".
std::string whereWords(const settings::LoginCodeLookup& found) {
    switch (found.origin) {
    case Origin::Variable:
        return settings::kLoginCodeVariable;
    case Origin::File:
        return found.files[found.fileUsed].path.data();
    case Origin::SiteBuild:
        return kSiteBuildWords;
    case Origin::None:
        break;
    }
    return {};
}

Json fileObject(const FileCheck& file) {
    return Json{{"path", file.path.data()},
                {"status", nameOf(kStatusNames, static_cast<int>(file.status))},
                {"everyone_may_read", file.everyoneMayRead}};
}

}  // namespace

std::string loginCodePlaces() { return std::string(settings::kLoginCodeVariable) + " or " + kSettingsFileWords; }

std::string setLoginCodeRemedy() { return kSetCode; }

// The order matters: the variable's problem comes first, then the files' in lookup order, because
// loginCodeSource() shows only the front entry.
std::vector<LoginCodeProblem> loginCodeProblems(const settings::LoginCodeLookup& found) {
    std::vector<LoginCodeProblem> problems;
    if (found.variable == settings::VariableStatus::Invalid)
        problems.push_back({std::string(settings::kLoginCodeVariable) + " is set, but not to 8 hex digits: ignored",
                            "correct it, or unset it to use the site's settings file"});
    for (std::size_t i = 0; i < found.fileCount; ++i) {
        const FileCheck& file = found.files[i];
        LoginCodeProblem problem;
        if (fileProblem(file, problem)) problems.push_back(problem);
        // Checked apart from the status, so a valid file can be listed here too, and an ignored
        // one can add two entries, the reason it is ignored first.
        if (file.everyoneMayRead) {
            const std::string path = file.path.data();
            problems.push_back({"every user of this PC can read the code in " + path,
                                "'sudo chmod 640 " + path + "' (the group plugdev keeps reading it)"});
        }
    }
    return problems;
}

Json loginCodeReport(const settings::LoginCodeLookup& found) {
    Json files = Json::array();
    for (std::size_t i = 0; i < found.fileCount; ++i) files.push_back(fileObject(found.files[i]));
    Json problems = Json::array();
    Json warnings = Json::array();
    for (const LoginCodeProblem& problem : loginCodeProblems(found)) {
        problems.push_back(Json{{"text", problem.text}, {"remedy", problem.remedy}});
        warnings.push_back(problem.text + "; what to do: " + problem.remedy);
    }
    const bool configured = found.origin != Origin::None;
    const char* variable = found.variable == settings::VariableStatus::Valid     ? "valid"
                           : found.variable == settings::VariableStatus::Invalid ? "invalid"
                                                                                 : "unset";
    Json report{{"configured", configured},
                {"source", nameOf(kOriginNames, static_cast<int>(found.origin))},
                {"where", whereWords(found)},
                {"variable", variable},
                {"files", files},
                {"site_build", found.siteBuild},
                {"summary", configured ? "configured, from " + whereWords(found) : notConfiguredSummary(loginCodeProblems(found))},
                {"problems", problems},
                {"warnings", warnings}};
    if (found.origin == Origin::File) report["path"] = found.files[found.fileUsed].path.data();
    return report;
}

Json loginCodeReport() {
    return loginCodeReport(settings::lookUpLoginCode(settings::reportedSiteCode(), settings::Depth::Everything));
}

LoginCodeSource loginCodeSource() {
    const settings::LoginCodeLookup found =
        settings::lookUpLoginCode(settings::reportedSiteCode(), settings::Depth::Everything);
    // Once a code is found, problems with other places are not mentioned here; loginCodeReport()
    // still lists them.
    if (found.origin != Origin::None) return {"valid", whereWords(found), "", ""};
    const std::vector<LoginCodeProblem> problems = loginCodeProblems(found);
    // Missing files produce no problem, so an unset variable with no file present ends here as
    // "not set".
    if (problems.empty()) return {"not set", "", "", setLoginCodeRemedy()};
    // The first problem is the variable's, or else the first ignored file's.
    std::string where = settings::kLoginCodeVariable;
    // Walks backwards and overwrites, so the first file that is not missing wins: with file 0
    // missing and files 1 and 2 invalid, it sets 2, then 1. An invalid variable stops the loop
    // before its first step and keeps the variable's name, matching problems.front().
    for (std::size_t i = found.fileCount; found.variable != settings::VariableStatus::Invalid && i-- > 0;)
        if (found.files[i].status != FileStatus::Missing) where = found.files[i].path.data();
    return {"invalid", where, problems.front().text, problems.front().remedy};
}

}  // namespace norvik::desk
