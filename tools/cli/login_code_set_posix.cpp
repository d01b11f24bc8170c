// norvik login-code set on Linux: the code typed without echo, or on
// standard input, written to /etc/norvik/reader.conf (owner root, group
// plugdev, mode 0640) by a rename, so that a reader never sees half a file.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "login_code_command.h"
#include "login_code_set.h"
#include "norvik/desk/login_code_report.h"
#include "norvik/desk/results.h"
#include "settings/login_code.h"

namespace norvik::cli {
namespace {

using desk::Json;

constexpr const char* kSettingsFolder = settings::kSystemSettingsFolder;
constexpr const char* kSettingsFile = settings::kSystemSettingsFile;
constexpr const char* kSettingsGroup = "plugdev";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0640;
constexpr std::size_t kMaxInput = 256;

// The typed code stays in memory no longer than needed.
class Secret {
public:
    Secret() { text_.reserve(kMaxInput + 1); }  // never moved to a larger block, which would leave a copy
    ~Secret() { std::fill(text_.begin(), text_.end(), '\0'); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Echo off on the terminal for as long as the code is typed.
class NoEcho {
public:
    explicit NoEcho(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// One line of standard input, at most kMaxInput characters, blanks around
// it dropped; false when nothing could be read.
bool readCodeLine(std::string& line) {
    const bool typed = ::isatty(STDIN_FILENO) != 0;
    if (typed) std::cerr << "card-login code (8 hex digits, not shown): " << std::flush;
    bool gotSome = false;
    {
        const NoEcho quiet(STDIN_FILENO);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1) {
            gotSome = true;
            if (c == '\n') break;
            if (line.size() < kMaxInput) line.push_back(c);
        }
    }
    if (typed) std::cerr << '\n';
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    return gotSome;
}

std::string reason(const std::string& what, int error) {
    std::string remedy;
    if (error == EACCES || error == EPERM || error == EROFS)
        remedy = error == EROFS ? "; the file system is read-only" : "; run it as root: 'sudo norvik login-code set'";
    return what + ": " + std::strerror(error) + remedy;
}

// The settings folder, made for root when it is missing.
bool settingsFolder(std::string& error) {
    if (::mkdir(kSettingsFolder, kFolderMode) == 0 || errno == EEXIST) {
        struct stat entry {};
        if (::stat(kSettingsFolder, &entry) == 0 && S_ISDIR(entry.st_mode)) return true;
        error = std::string(kSettingsFolder) + " is not a folder: move it away and try again";
        return false;
    }
    error = reason(std::string("cannot make the folder ") + kSettingsFolder, errno);
    return false;
}

// Written to a new file beside the old one, then renamed over it: a
// reader sees the old file or the new one, never half of one.
bool writeSettings(const settings::LoginCode& code, std::string& error) {
    const group* plugdev = ::getgrnam(kSettingsGroup);
    if (plugdev == nullptr) {
        error = std::string("the group ") + kSettingsGroup +
                " does not exist: create it ('sudo groupadd --system plugdev') and add the desk's users to it";
        return false;
    }
    const gid_t gid = plugdev->gr_gid;
    if (!settingsFolder(error)) return false;
    std::string temporary = std::string(kSettingsFolder) + "/.reader.conf.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = reason(std::string("cannot write into ") + kSettingsFolder, errno);
        return false;
    }
    std::string text = settings::settingsText(code);
    bool written = ::fchown(fd, 0, gid) == 0 && ::fchmod(fd, kFileMode) == 0;
    written = written && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = written && ::fsync(fd) == 0;
    const int writeError = errno;
    std::fill(text.begin(), text.end(), '\0');
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), kSettingsFile) == 0) {
        const int folder = ::open(kSettingsFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);  // the rename itself reaches the disk
            ::close(folder);
        }
        return true;
    }
    error = reason(std::string("cannot write ") + kSettingsFile, written ? errno : writeError);
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

const char* loginCodeSetHelp() {
    return "write the site's card-login code into /etc/norvik/reader.conf (typed, or on standard input; never an "
           "argument)";
}

int setLoginCode(bool json) {
    Secret typed;
    if (!readCodeLine(typed.text()))
        return failLoginCode(kSetJob, desk::Outcome::BadArgument,
                             "no code was given: type it at the prompt, or give it on standard input; nothing was "
                             "written",
                             json, kExitBadArgument);
    settings::LoginCode code{};
    if (!settings::parseLoginCode(typed.text().c_str(), code))
        return failLoginCode(kSetJob, desk::Outcome::BadArgument,
                             "the code must be exactly 8 hex digits (0-9, A-F); nothing was written", json,
                             kExitBadArgument);
    std::string error;
    const bool written = writeSettings(code, error);
    code.fill(0);
    if (!written) return failLoginCode(kSetJob, desk::Outcome::Failed, error, json, kExitFailed);

    const Json report = desk::loginCodeReport();
    Json result = desk::failureFor(kSetJob, desk::Outcome::Done,
                                   std::string("card-login code written to ") + kSettingsFile +
                                       " (owner root, group plugdev, mode 0640); the library uses it from the next "
                                       "card login");
    result["result"] = 0;
    result["ok"] = true;
    result["path"] = kSettingsFile;
    result["source"] = report["source"];
    result["warnings"] = report["warnings"];
    if (report["source"] == "variable")
        result["warnings"].push_back(std::string(settings::kLoginCodeVariable) +
                                     " is set here and takes precedence over the file for the programs that get it");
    return printLoginCodeResult(result, json, kExitDone);
}

}  // namespace norvik::cli
