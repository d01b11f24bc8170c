// Trace: every report to and from the encoder.
#pragma once

#include <cstdint>
#include <string>

#include "norvik/desk/json.h"

namespace norvik::desk {

// One line: local time with milliseconds, "->" (to the encoder) or "<-",
// and the 20 bytes in hex. The library has masked the card-login code.
std::string traceLine(std::int32_t direction, const std::uint8_t* report20);
// The same as an object: "time", "direction" ("sent"/"received"), "report".
Json traceObject(std::int32_t direction, const std::uint8_t* report20);
// After a job's reports, the cause the library gave its last export
// (GetLastCause): "18:04:12.910 cause 5: no reply from the encoder ...".
std::string traceCauseLine();
// The same as an object: "time", "cause" {"code", "text"}.
Json traceCauseObject();

}  // namespace norvik::desk
