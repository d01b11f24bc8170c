/*
 * Builds the agent's log lines, writes them to standard error and decides which repeated refusals
 * are written. Text fields of a request pass through printable(), which hides pieces of the secret
 * and replaces characters that would break the line's format. Notes are written as given with the
 * time in front, so callers pass foreign text through loggable() first. LogThrottle has no timer
 * of its own: its caller passes the time and asks for the summary once windowEnd() is reached.
 */
#include "request_log.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

namespace norvik::agent {

namespace {

// Shorter runs of hex digits are common in origins and words; a run this
// long that also occurs in the token is taken for a piece of it.
constexpr std::size_t kSecretPiece = 8;
constexpr std::size_t kSummaryKinds = 5;
constexpr const char* kHidden = "(hidden)";
constexpr const char* kOtherKinds = "other";

std::string utcTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm fields{};
#ifdef _WIN32
    gmtime_s(&fields, &seconds);
#else
    gmtime_r(&seconds, &fields);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

// Kept in lower case by hideInLog(). No lock guards it, so it has to be set before other threads
// format log text.
std::string& hiddenSecret() {
    static std::string secret;
    return secret;
}

void writeLine(const std::string& line) {
    // Keeps lines from different threads from mixing.
    const std::lock_guard guard(logMutex());
    std::cerr << line << '\n' << std::flush;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// True when the text holds kSecretPiece characters in a row of the secret,
// in any case.
bool carriesSecret(std::string_view text) {
    const std::string& secret = hiddenSecret();
    if (secret.size() < kSecretPiece || text.size() < kSecretPiece) return false;
    const std::string lower = lowerCase(text);
    // Tries each run of 8 characters: a secret of 10 gives three pieces, at offsets 0, 1 and 2.
    for (std::size_t i = 0; i + kSecretPiece <= secret.size(); ++i) {
        if (lower.find(std::string_view(secret).substr(i, kSecretPiece)) != std::string::npos) return true;
    }
    return false;
}

std::string printable(std::string_view text, std::size_t maxLength, bool keepSpaces) {
    // Looks at the whole text before it is cut, so a piece that straddles maxLength is found too.
    if (carriesSecret(text)) return kHidden;
    std::string out;
    for (const char c : text.substr(0, maxLength)) {
        const bool shown = (c > ' ' && c < 0x7F && c != '"') || (keepSpaces && c == ' ');
        out += shown ? c : '?';
    }
    return out.empty() ? "-" : out;
}

}  // namespace

void hideInLog(std::string secret) { hiddenSecret() = lowerCase(secret); }

std::string loggable(std::string_view text, std::size_t maxLength) { return printable(text, maxLength, false); }

std::string loggableSentence(std::string_view text, std::size_t maxLength) {
    return printable(text, maxLength, true);
}

std::string formatRequestLine(const RequestRecord& record, std::chrono::system_clock::time_point when) {
    std::ostringstream line;
    line << utcTime(when) << " origin=" << loggable(record.origin) << " job=" << loggable(record.job)
         << " status=" << record.status;
    if (record.result) line << " result=" << *record.result;
    if (!record.error.empty()) line << " refused=" << loggable(record.error);
    if (!record.cause.empty()) line << " cause=\"" << loggableSentence(record.cause) << '"';
    line << " ms=" << record.duration.count();
    return line.str();
}

void logRequest(const RequestRecord& record) {
    writeLine(formatRequestLine(record, std::chrono::system_clock::now()));
}

void logNote(std::string_view text) {
    writeLine(utcTime(std::chrono::system_clock::now()) + " " + std::string(text));
}

bool LogThrottle::admit(const std::string& kind, Clock::time_point now) {
    // A window with nothing held back ends quietly.
    if (now >= windowEnd() && heldBack_ == 0) restart(now);
    // A new kind gets its own counter while there is room. With 32 kinds told apart, the 33rd and
    // later share "other", so the map holds at most 33 entries.
    const std::string& counted = seen_.count(kind) != 0 || seen_.size() < limits_.kinds ? kind : kOtherKinds;
    const std::size_t seen = ++seen_[counted];
    // With the default limits the sixth refusal of a kind is held back, and so is any refusal
    // after 50 logged lines.
    if (seen <= limits_.perKind && logged_ < limits_.perWindow) {
        ++logged_;
        return true;
    }
    ++withheld_[counted];
    ++heldBack_;
    return false;
}

std::optional<std::string> LogThrottle::summary(Clock::time_point now) {
    if (heldBack_ == 0) {
        restart(now);
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::size_t>> kinds(withheld_.begin(), withheld_.end());
    // Largest count first, because only the first five kinds are named.
    std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::ostringstream text;
    text << "held back " << heldBack_ << " repeated refusals of the last "
         << std::chrono::duration_cast<std::chrono::seconds>(now - windowStart_).count() << " s:";
    for (std::size_t i = 0; i < kinds.size() && i < kSummaryKinds; ++i) {
        text << (i == 0 ? " " : ", ") << kinds[i].first << " x" << kinds[i].second;
    }
    if (kinds.size() > kSummaryKinds) text << ", ...";
    // Must follow the text above, which still reads the counts and the start of the old window.
    restart(now);
    return text.str();
}

void LogThrottle::restart(Clock::time_point now) {
    windowStart_ = now;
    logged_ = 0;
    heldBack_ = 0;
    seen_.clear();
    withheld_.clear();
}

}  // namespace norvik::agent
