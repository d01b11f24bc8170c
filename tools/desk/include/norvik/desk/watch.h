// Watch: a wristband placed on or taken away from the encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norvik/desk/json.h"

namespace norvik::desk {

// The caller drives it with its own timer: every step() reads the encoder
// once and gives an event object when something changed since the last step
// ("event": "placed" | "removed" | "error" | "recovered").
class Watch {
public:
    // Events in order: a wristband swapped between two steps gives
    // "removed" then "placed".
    std::vector<Json> step();

private:
    std::optional<std::string> present_;  // the wristband seen last
    // The failure reported last: result code and cause code.
    std::optional<std::pair<std::int32_t, std::int32_t>> failing_;
};

}  // namespace norvik::desk
