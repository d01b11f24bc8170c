// The watch of wristbands placed and taken away.
#include "norvik/desk/watch.h"

#include <array>

#include "NorvikReader.h"
#include "formats.h"
#include "norvik/desk/results.h"

namespace norvik::desk {
namespace {

// The watch never logs in: its failures are the encoder's.
const Job& watchJob() {
    static const Job job{"watch", Reach::WebPages, "", {}, nullptr};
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

}  // namespace norvik::desk
