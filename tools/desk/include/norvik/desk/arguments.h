// Argument texts checked against a job's parameters and put in canonical
// form, before anything is sent to the encoder.
#pragma once

#include <optional>

#include "norvik/desk/job.h"
#include "norvik/desk/json.h"

namespace norvik::desk {

// Checks the texts in `given` (an object: key -> string, or bool for a
// flag) against the job's parameters. On success the canonical Args; on a
// bad argument the error result object (outcome "bad-argument", result -1).
struct Parsed {
    std::optional<Args> args;
    Json error;
};
Parsed parseArguments(const Job& job, const Json& given);

}  // namespace norvik::desk
