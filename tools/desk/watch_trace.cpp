// The watch of wristbands placed and taken away, and the lines of the trace.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "NorvikReader.h"
#include "desk.h"

namespace norvik::desk {
namespace {

constexpr std::size_t kReportSize = 20;

// The watch never logs in: its failures are the encoder's.
const Job& watchJob() {
    static const Job job{"watch", "", {}, nullptr};
    return job;
}

// A watch event that is no failure.
Json event(const char* name, const std::string& message) {
    Json out = resultFor(watchJob(), 0, ExportOutcome{});
    out["event"] = name;
    out["message"] = message;
    return out;
}

Json wristbandEvent(const char* name, const std::string& wristband) {
    Json out = event(name, "wristband " + wristband + " " + name);
    out["wristband"] = wristband;
    return out;
}

}  // namespace

// One read without card login per step: the watch works whatever the
// login code, and costs the encoder one exchange.
std::vector<Json> Watch::step() {
    std::vector<Json> events;
    std::array<std::uint8_t, 4> uid{};
    const std::int32_t result = FastReadRFID(uid.data());
    const ExportOutcome said = lastOutcome();
    const bool placed = said.outcome == Outcome::Done;
    if (!placed && said.outcome != Outcome::NoWristband) {
        const std::pair<std::int32_t, std::int32_t> failure{result, said.cause.code};
        if (failing_ != failure) {
            Json error = resultFor(watchJob(), result, said);
            error["event"] = "error";
            events.push_back(error);
        }
        failing_ = failure;
        return events;
    }
    if (failing_) events.push_back(event("recovered", "the encoder answers again"));
    failing_.reset();
    const std::optional<std::string> now =
        placed ? std::optional<std::string>(hexText(uid.data(), uid.size())) : std::nullopt;
    if (now == present_) return events;
    if (present_) events.push_back(wristbandEvent("removed", *present_));
    if (now) events.push_back(wristbandEvent("placed", *now));
    present_ = now;
    return events;
}

namespace {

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
