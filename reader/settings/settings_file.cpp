/*
 * Parses the text of a settings file in the caller's buffer, without copying it, and writes the
 * outcome into a FileCheck. Each line is cut off, trimmed and split at its first '=', and the
 * value goes to the strict parser of login_code.cpp. The first fault ends the parse with its line
 * number. settingsText goes the other way and writes a text that this parser accepts.
 */
#include "settings/settings_file.h"

#include <cstring>

#include "settings/login_code.h"
#include "text/hex_text.h"

namespace norvik::settings {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = 3;

// A piece of the file's text.
struct Span {
    // Both pointers lead into the parsed buffer and end is one past the last character. No zero
    // follows the text, so string functions that look for one must not be used on it.
    const char* begin;
    const char* end;
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    bool empty() const { return begin == end; }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

Span trimmed(Span s) {
    while (!s.empty() && isBlank(*s.begin)) ++s.begin;
    while (!s.empty() && isBlank(s.end[-1])) --s.end;
    return s;
}

// One word: no blank inside.
bool isKey(Span s) {
    if (s.empty()) return false;
    for (const char* c = s.begin; c != s.end; ++c)
        if (isBlank(*c)) return false;
    return true;
}

// The sizes are compared first, so memcmp stays within both texts. Upper and lower case differ.
bool equals(Span s, const char* text) { return s.size() == std::strlen(text) && std::memcmp(s.begin, text, s.size()) == 0; }

// The next line from `at` (its end of line left out); `at` moves past it.
Span nextLine(const char*& at, const char* end) {
    const auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    Span line{at, newline == nullptr ? end : newline};
    // A last line without a newline moves `at` to the end, which stops the caller's loop.
    at = newline == nullptr ? end : newline + 1;
    // isBlank does not count '\r', so left in place it would make a value of 8 digits 9 characters
    // long and fail the parse.
    if (!line.empty() && line.end[-1] == '\r') --line.end;
    return line;
}

}  // namespace

bool SettingsPlaces::add(const char* path) {
    // The terminating zero needs room too: a path of 519 characters fits, one of 520 does not.
    if (count == paths.size() || std::strlen(path) >= kMaxPathSize) return false;
    std::memcpy(paths[count].data(), path, std::strlen(path) + 1);
    ++count;
    return true;
}

void parseSettingsText(const char* text, std::size_t size, FileCheck& check) {
    const char* at = text;
    const char* const end = text + size;
    if (size >= kByteOrderMarkSize && std::memcmp(at, kByteOrderMark, kByteOrderMarkSize) == 0) at += kByteOrderMarkSize;
    bool found = false;
    unsigned number = 0;
    // A later line can fail after an earlier one has already filled check.code, so every fault has
    // to clear it again.
    auto invalid = [&](FileProblem problem) {
        check.status = FileStatus::Invalid;
        check.problem = problem;
        check.line = number;
        check.code = LoginCode{};  // a file not understood gives nothing
    };
    while (at < end) {
        // Counted before any check, so that blank and comment lines are included and the number
        // matches what an editor shows.
        ++number;
        const Span line = trimmed(nextLine(at, end));
        // Tested before comments are skipped, so a NUL byte inside a comment also makes the file
        // invalid.
        if (std::memchr(line.begin, '\0', line.size()) != nullptr) return invalid(FileProblem::Malformed);
        if (line.empty() || *line.begin == '#' || *line.begin == ';') continue;
        // Only the first '=' splits the line; a second one stays in the value and makes it a
        // BadValue.
        const auto* equal = static_cast<const char*>(std::memchr(line.begin, '=', line.size()));
        if (equal == nullptr) return invalid(FileProblem::Malformed);
        const Span key = trimmed(Span{line.begin, equal});
        const Span value = trimmed(Span{equal + 1, line.end});
        if (!isKey(key)) return invalid(FileProblem::Malformed);
        if (!equals(key, kLoginCodeKey)) return invalid(FileProblem::UnknownKey);
        // A second code line is refused even when it repeats the same digits.
        if (found) return invalid(FileProblem::RepeatedKey);
        if (!parseLoginCode(value.begin, value.size(), check.code)) return invalid(FileProblem::BadValue);
        found = true;
    }
    check.status = found ? FileStatus::Valid : FileStatus::NoCode;
}

std::string settingsText(const LoginCode& code) {
    // Sized beforehand, 8 characters for 4 bytes, because writeHexBytes writes into existing room
    // and adds no zero.
    std::string digits(2 * code.size(), '0');
    text::writeHexBytes(code.data(), static_cast<int>(code.size()), digits.data());
    return "# The card-login code of this site's wristbands (8 hex digits), read by\n"
           "# the NorvikReader library at every card login. Keep it secret.\n" +
           std::string(kLoginCodeKey) + " = " + digits + "\n";
}

}  // namespace norvik::settings
