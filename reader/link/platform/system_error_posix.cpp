/*
 * Builds a SystemError from an errno value or from a backend's own words. errnoError takes its
 * text from strerror_r and, for a refused permission, adds what stat and the user and group
 * databases tell of the path; backendError stores its arguments as given and looks nothing up.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/platform/system_error.h"

namespace norvik::link {
namespace {

constexpr std::size_t kWordsSize = 128;
constexpr std::size_t kNameBufferSize = 1024;
constexpr unsigned kModeBits = 07777;

// strerror_r comes in two forms: the GNU one returns the text, the XSI one
// fills the buffer.
[[maybe_unused]] const char* errorText(const char* text, const char* /*buffer*/) { return text; }
[[maybe_unused]] const char* errorText(int failed, const char* buffer) { return failed == 0 ? buffer : "unknown error"; }

std::string errnoWords(int code) {
    std::array<char, kWordsSize> buffer{};
    // The type that strerror_r returns selects the errorText overload, so this compiles with
    // either form. The GNU form may return text outside the buffer, so the buffer is not read
    // directly.
    std::string words = errorText(strerror_r(code, buffer.data(), buffer.size()), buffer.data());
    // The system writes "Permission denied"; the cause continues a sentence.
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

std::string userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, kNameBufferSize> buffer{};
    // An unknown uid gives 0 with a null result, so both are tested; failing that, the number
    // itself is shown.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::array<char, kNameBufferSize> buffer{};
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

// "owner root, group plugdev, mode 0660", or empty when the file cannot be
// examined.
std::string ownerAndMode(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
    char mode[8];
    // The mask drops the file type bits: 020660, a character device, prints as 0660.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode) & kModeBits);
    return "owner " + userName(status.st_uid) + ", group " + groupName(status.st_gid) + ", mode " + mode;
}

}  // namespace

SystemError errnoError(int code, const std::string& path) {
    SystemError error;
    error.code = code;
    error.denied = code == EACCES || code == EPERM;
    error.words = errnoWords(code);
    error.path = path;
    // Only a refusal costs the extra lookups; for other errors node stays empty.
    if (error.denied) error.node = ownerAndMode(path);
    return error;
}

SystemError backendError(int code, const char* words, const std::string& path) {
    SystemError error;
    error.code = code;
    error.words = words;
    error.path = path;
    return error;
}

}  // namespace norvik::link
