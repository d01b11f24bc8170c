#include "request_log.h"

#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>

namespace norvik::agent {

namespace {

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

void writeLine(const std::string& line) {
    const std::lock_guard guard(logMutex());
    std::cerr << line << '\n' << std::flush;
}

}  // namespace

std::string loggable(std::string_view text, std::size_t maxLength) {
    std::string out;
    for (const char c : text.substr(0, maxLength)) {
        out += (c > ' ' && c < 0x7F) ? c : '?';
    }
    return out.empty() ? "-" : out;
}

std::string formatRequestLine(const RequestRecord& record, std::chrono::system_clock::time_point when) {
    std::ostringstream line;
    line << utcTime(when) << " origin=" << loggable(record.origin) << " job=" << loggable(record.job)
         << " status=" << record.status;
    if (record.result) line << " result=" << *record.result;
    if (!record.error.empty()) line << " refused=" << loggable(record.error);
    line << " ms=" << record.duration.count();
    return line.str();
}

void logRequest(const RequestRecord& record) {
    writeLine(formatRequestLine(record, std::chrono::system_clock::now()));
}

void logNote(std::string_view text) {
    writeLine(utcTime(std::chrono::system_clock::now()) + " " + std::string(text));
}

}  // namespace norvik::agent
