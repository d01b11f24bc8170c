// One line per request on standard error: time, origin, job, HTTP status,
// result, the cause of a failed job and duration. Header values are never
// logged whole (the token travels in one): the origin is cut down to
// printable text, jobs are logged by their known names only, and any text
// that carries a piece of the token is hidden. Refusals that repeat are
// summarised instead of logged one by one.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvik::agent {

struct RequestRecord {
    std::string_view origin;
    std::string_view job;
    unsigned status = 0;
    std::optional<long long> result;  // the library's result code, when a job ran
    std::string_view error;           // short refusal code, when refused
    std::string_view cause;           // why a job failed, in words
    std::chrono::milliseconds duration{0};
};

// "2026-01-02T03:04:05Z origin=https://desk.example job=read status=200 result=0 ms=12"
std::string formatRequestLine(const RequestRecord& record, std::chrono::system_clock::time_point when);

void logRequest(const RequestRecord& record);
void logNote(std::string_view text);

// The token of this installation: no logged text that shares a piece of it
// is written. Set once at start.
void hideInLog(std::string secret);

// Printable ASCII without spaces, at most maxLength characters; "-" when
// empty, "(hidden)" when it carries a piece of the hidden secret.
std::string loggable(std::string_view text, std::size_t maxLength = 120);
// The same with spaces kept, for sentences (a job's cause).
std::string loggableSentence(std::string_view text, std::size_t maxLength = 200);

// Repeated refusals in the log: of each kind (status, refusal, origin, job)
// the first `perKind` in a window are logged, and at most `perWindow` in
// all; the rest are counted and named in one summary line when the window
// ends.
class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::seconds window{10};
        std::size_t perKind = 5;
        std::size_t perWindow = 50;
        std::size_t kinds = 32;  // kinds told apart; more count as "other"
    };

    LogThrottle() : LogThrottle(Limits{}) {}
    explicit LogThrottle(Limits limits) : limits_(limits) {}

    // True when this refusal is to be logged in full.
    bool admit(const std::string& kind, Clock::time_point now);
    // When the current window ends (a summary is due then if anything was held back).
    Clock::time_point windowEnd() const { return windowStart_ + limits_.window; }
    // The summary line of what was held back, once, and a new window.
    std::optional<std::string> summary(Clock::time_point now);

private:
    void restart(Clock::time_point now);

    Limits limits_;
    Clock::time_point windowStart_{};
    std::size_t logged_ = 0;
    std::size_t heldBack_ = 0;
    std::map<std::string, std::size_t> seen_;      // per kind in this window
    std::map<std::string, std::size_t> withheld_;  // per kind in this window
};

}  // namespace norvik::agent
