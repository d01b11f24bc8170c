// The lines of the trace: every report to and from the encoder.
#include "norvik/desk/trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "NorvikReader.h"
#include "formats.h"
#include "norvik/desk/outcome.h"

namespace norvik::desk {
namespace {

constexpr std::size_t kReportSize = 20;

std::string timeOfDay() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(millis));
    return text;
}

std::string spacedHex(const std::uint8_t* report) {
    std::string text;
    for (std::size_t i = 0; i < kReportSize; ++i) {
        if (i != 0) text += ' ';
        text += hexText(report + i, 1);
    }
    return text;
}

}  // namespace

std::string traceLine(std::int32_t direction, const std::uint8_t* report20) {
    const bool sent = direction == NORVIK_TRACE_SENT;
    return timeOfDay() + (sent ? " -> " : " <- ") + spacedHex(report20);
}

std::string traceCauseLine() {
    const Cause cause = lastCause();
    return timeOfDay() + " cause " + std::to_string(cause.code) + ": " + cause.text;
}

Json traceCauseObject() {
    const Cause cause = lastCause();
    return Json{{"time", timeOfDay()}, {"cause", Json{{"code", cause.code}, {"text", cause.text}}}};
}

Json traceObject(std::int32_t direction, const std::uint8_t* report20) {
    return Json{{"time", timeOfDay()},
                {"direction", direction == NORVIK_TRACE_SENT ? "sent" : "received"},
                {"report", hexText(report20, kReportSize)}};
}

}  // namespace norvik::desk
