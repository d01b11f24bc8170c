#include "login_code_report.h"

#include <array>
#include <cstring>
#include <string>

namespace norvik::desk {
namespace {

using settings::FileCheck;
using settings::FileProblem;
using settings::FileStatus;
using settings::Origin;

constexpr const char* kSetCommand = "sudo norvik login-code set";

struct Named {
    int value;
    const char* name;
};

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

template <std::size_t N>
const char* nameOf(const std::array<Named, N>& names, int value) {
    for (const Named& entry : names)
        if (entry.value == value) return entry.name;
    return "unknown";
}

// Why a file gives no code, and the remedy, in an installer's words.
struct ProblemWords {
    FileProblem problem;
    const char* reason;
    const char* remedy;
};

constexpr std::array<ProblemWords, 9> kProblemWords{{
    {FileProblem::NotAFile, "it is not a plain file (a link, a folder or a device)", "write it anew with 'sudo norvik login-code set'"},
    {FileProblem::UntrustedOwner, "it belongs to a user other than root", "give it to root: 'sudo chown root:plugdev FILE'"},
    {FileProblem::WritableByOthers, "every user may change it", "'sudo chmod 640 FILE'"},
    {FileProblem::UnsafeFolder, "its folder is not root's, or every user may change it", "'sudo chown root:root FOLDER && sudo chmod 755 FOLDER'"},
    {FileProblem::TooLarge, "it is larger than a settings file can be", "write it anew with 'sudo norvik login-code set'"},
    {FileProblem::Malformed, "a line is not 'card-login-code = XXXXXXXX'", "correct the line, or write the file anew with 'sudo norvik login-code set'"},
    {FileProblem::UnknownKey, "a line names a setting other than card-login-code", "correct the line, or write the file anew with 'sudo norvik login-code set'"},
    {FileProblem::BadValue, "the code is not exactly 8 hex digits", "write it anew with 'sudo norvik login-code set'"},
    {FileProblem::RepeatedKey, "card-login-code is given twice", "keep one line, or write the file anew with 'sudo norvik login-code set'"},
}};

const ProblemWords* wordsFor(FileProblem problem) {
    for (const ProblemWords& entry : kProblemWords)
        if (entry.problem == problem) return &entry;
    return nullptr;
}

std::string replaced(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string systemReason(int error) {
#if defined(_WIN32)
    return "system error " + std::to_string(error);
#else
    return std::strerror(error);
#endif
}

// The file's reason for giving no code ("" when it gives one or is missing)
// and what to do about it.
std::string fileReason(const FileCheck& file) {
    if (file.status == FileStatus::Unreadable) return "it cannot be read (" + systemReason(file.systemError) + ")";
    if (file.status == FileStatus::NoCode) return "it has no card-login-code line";
    const ProblemWords* words = wordsFor(file.problem);
    if (words == nullptr) return {};
    std::string reason = words->reason;
    if (file.line > 0) reason = "line " + std::to_string(file.line) + ": " + reason;
    return reason;
}

std::string fileRemedy(const FileCheck& file) {
    const std::string path = file.path.data();
    if (file.status == FileStatus::Unreadable && file.systemError == EACCES)
        return "add this user to the group plugdev ('sudo usermod -aG plugdev USER') and log in again";
    if (file.status == FileStatus::Unreadable) return "check the file and its folder";
    if (file.status == FileStatus::NoCode) return std::string("add the code with '") + kSetCommand + "'";
    const ProblemWords* words = wordsFor(file.problem);
    return words == nullptr ? std::string() : replaced(replaced(words->remedy, "FOLDER", folderOf(path)), "FILE", path);
}

Json fileObject(const FileCheck& file) {
    Json object{{"path", file.path.data()},
                {"status", nameOf(kStatusNames, static_cast<int>(file.status))},
                {"everyone_may_read", file.everyoneMayRead}};
    const std::string reason = fileReason(file);
    if (!reason.empty()) object["reason"] = reason;
    return object;
}

std::string summary(const settings::LoginCodeLookup& found) {
    switch (found.origin) {
    case Origin::Variable:
        return std::string("configured, from ") + settings::kLoginCodeVariable;
    case Origin::File:
        return std::string("configured, from ") + found.files[found.fileUsed].path.data();
    case Origin::SiteBuild:
        return "configured, built into this site's build of the library";
    case Origin::None:
        break;
    }
    return std::string("NOT configured: every wristband job fails at the card login; set it with '") + kSetCommand +
           "'";
}

Json warnings(const settings::LoginCodeLookup& found) {
    Json lines = Json::array();
    if (found.variable == settings::VariableStatus::Invalid)
        lines.push_back(std::string(settings::kLoginCodeVariable) +
                        " is set but is not exactly 8 hex digits, so it is ignored: correct it or unset it");
    for (std::size_t i = 0; i < found.fileCount; ++i) {
        const FileCheck& file = found.files[i];
        const std::string path = file.path.data();
        const std::string reason = fileReason(file);
        if (!reason.empty()) lines.push_back(path + " is ignored: " + reason + "; " + fileRemedy(file));
        if (file.everyoneMayRead)
            lines.push_back("every user of this PC can read the code in " + path + ": 'sudo chmod 640 " + path +
                            "' (the group plugdev keeps reading it)");
    }
    return lines;
}

}  // namespace

Json loginCodeReport(const settings::LoginCodeLookup& found) {
    Json files = Json::array();
    for (std::size_t i = 0; i < found.fileCount; ++i) files.push_back(fileObject(found.files[i]));
    const char* variable = found.variable == settings::VariableStatus::Valid     ? "valid"
                           : found.variable == settings::VariableStatus::Invalid ? "invalid"
                                                                                 : "unset";
    Json report{{"configured", found.origin != Origin::None},
                {"source", nameOf(kOriginNames, static_cast<int>(found.origin))},
                {"variable", variable},
                {"files", files},
                {"site_build", found.siteBuild},
                {"summary", summary(found)},
                {"warnings", warnings(found)}};
    if (found.origin == Origin::File) report["path"] = found.files[found.fileUsed].path.data();
    return report;
}

Json loginCodeReport() {
    return loginCodeReport(settings::lookUpLoginCode(settings::reportedSiteCode(), settings::Depth::Everything));
}

}  // namespace norvik::desk
