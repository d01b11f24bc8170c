// The JSON objects the desk's jobs take their arguments in and give their
// results as (the vocabulary is documented in docs/json.md).
#pragma once

#include <nlohmann/json.hpp>

namespace norvik::desk {

using Json = nlohmann::json;

}  // namespace norvik::desk
