// The settings file where a site keeps the card-login code:
//
//     # comments start with '#' or ';'
//     card-login-code = 5A17C0DE
//
// One "key = value" a line (blanks around both allowed, CR LF line ends and
// a UTF-8 byte-order mark too, as Windows editors write them). The only key
// is card-login-code, exactly 8 hex digits, byte 0 first, given once. Any
// other line makes the whole file invalid: a file that is not understood
// counts as no code rather than being half read.
//
// Where it lies, and what makes a file trustworthy, is the platform's
// (settings_file_posix.cpp, settings_file_windows.cpp):
//   Linux    /etc/norvik/reader.conf, owner root, group plugdev, mode 0640;
//            a file or folder that users other than root (or the program's
//            own user) and the file's group may write is ignored.
//   Windows  NorvikReader.ini beside the DLL, then
//            %ProgramData%\NorvikReader\NorvikReader.ini.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace norvik::settings {

using LoginCode = std::array<std::uint8_t, 4>;

constexpr const char* kLoginCodeKey = "card-login-code";
// Linux: the system's settings file and its folder.
constexpr const char* kSystemSettingsFolder = "/etc/norvik";
constexpr const char* kSystemSettingsFile = "/etc/norvik/reader.conf";
// The settings file as messages name it.
#if defined(_WIN32)
constexpr const char* kSettingsFileShown = "NorvikReader.ini";
#else
constexpr const char* kSettingsFileShown = kSystemSettingsFile;
#endif
constexpr std::size_t kMaxSettingsFileSize = 4096;
constexpr std::size_t kMaxPathSize = 520;
constexpr std::size_t kMaxSettingsPlaces = 2;

enum class FileStatus : std::uint8_t {
    Missing,     // no file there
    Unreadable,  // there, but it cannot be opened or read (systemError)
    Unsafe,      // there, but others may change it: ignored (problem)
    Invalid,     // read, but not understood (problem, line)
    NoCode,      // read and understood, without a card-login-code line
    Valid,       // read; holds a valid code
};

enum class FileProblem : std::uint8_t {
    None,
    NotAFile,          // a folder, a device, a link...
    UntrustedOwner,    // owned by a user other than root or the program's own
    WritableByOthers,  // every user may write the file
    UnsafeFolder,      // its folder is not owned by root, or every user may write it
    TooLarge,          // more than kMaxSettingsFileSize bytes
    Malformed,         // a line that is not "key = value" (or a NUL byte)
    UnknownKey,        // a key other than card-login-code
    BadValue,          // a card-login-code that is not exactly 8 hex digits
    RepeatedKey,       // card-login-code given twice
};

struct FileCheck {
    std::array<char, kMaxPathSize> path{};  // where it was looked for
    FileStatus status = FileStatus::Missing;
    FileProblem problem = FileProblem::None;
    int systemError = 0;         // errno or GetLastError() of an unreadable file
    unsigned line = 0;           // the line at fault, counted from 1
    bool everyoneMayRead = false;  // Linux: every user of the machine may read it
    LoginCode code{};            // the code, when status is Valid
};

// The places of the platform, in the order they are looked at.
struct SettingsPlaces {
    std::array<std::array<char, kMaxPathSize>, kMaxSettingsPlaces> paths{};
    std::size_t count = 0;
    bool add(const char* path);  // false when it does not fit
};
SettingsPlaces settingsPlaces();

// Reads and checks the file at `path` (platform: open, ownership, size),
// then parses it.
FileCheck checkSettingsFile(const char* path);

// Parses the file's text: status Valid, NoCode or Invalid (problem, line).
void parseSettingsText(const char* text, std::size_t size, FileCheck& check);

// The text a site's file holds for `code` (upper-case digits), with a
// comment that says what it is. For the program that writes the file; the
// library never calls it.
std::string settingsText(const LoginCode& code);

}  // namespace norvik::settings
