// One line per request on standard error: time, origin, job, HTTP status,
// result and duration. Header values are never logged whole (the token
// travels in one); the origin and the job are cut down to printable text.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace norvik::agent {

struct RequestRecord {
    std::string_view origin;
    std::string_view job;
    unsigned status = 0;
    std::optional<long long> result;  // the library's result code, when a job ran
    std::string_view error;           // short refusal code, when refused
    std::chrono::milliseconds duration{0};
};

// "2026-01-02T03:04:05Z origin=https://desk.example job=read status=200 result=0 ms=12"
std::string formatRequestLine(const RequestRecord& record, std::chrono::system_clock::time_point when);

void logRequest(const RequestRecord& record);
void logNote(std::string_view text);

// Printable ASCII without spaces, at most maxLength characters; "-" when empty.
std::string loggable(std::string_view text, std::size_t maxLength = 120);

}  // namespace norvik::agent
