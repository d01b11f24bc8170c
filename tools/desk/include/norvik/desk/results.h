// The result object of a job. Every one carries
//   "job"     the job's name,
//   "result"  the library's result code (-1: bad argument, nothing was sent),
//   "ok"      true when the job was done,
//   "outcome" one word for the kind of result (see Outcome),
//   "message" one sentence in words: the cause in a desk's words,
//   "remedy"  what to do about it ("" when the job was done),
//   "cause"   the library's cause of the outcome: "code" (NORVIK_CAUSE_...),
//             "name" (a stable word: "no-reply") and "text" (its one line),
// and the job's own data fields ("wristband": "00A1C30D", ...). Every text
// is valid UTF-8: outside bytes that are not are replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "norvik/desk/job.h"
#include "norvik/desk/json.h"
#include "norvik/desk/outcome.h"

namespace norvik::desk {

// The result object of an export's outcome in `job`: the library's outcome
// (it sets the command line's exit status) with its sentence and remedy, or
// what the desk finds on this computer that says more (who may not open
// the encoder, where the card-login code is looked for). Data fields come
// on top, and only when the outcome lets the data be used.
Json resultFor(const Job& job, std::int32_t result, const ExportOutcome& said);
// The same with what the library says of the export called last.
Json resultFor(const Job& job, std::int32_t result);
// A result that is not a library code (bad argument, a file error, ...).
Json failureFor(std::string_view jobName, Outcome outcome, std::string message, std::string remedy = {});

// Replaces what is not valid UTF-8 in every text of `value` (names of
// files, arguments, the library's texts come from outside).
void makeValidUtf8(Json& value);

}  // namespace norvik::desk
