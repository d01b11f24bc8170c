// The kinds of result a caller tells apart, and what the library says of
// the last export called on this thread: its outcome and its cause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "NorvikReader.h"
#include "norvik/desk/json.h"

namespace norvik::desk {

// The kinds of result a caller tells apart: the library's outcome kinds
// (NORVIK_OUTCOME_...); the command line exits with the kind's code.
enum class Outcome : std::int32_t {
    Done = NORVIK_OUTCOME_DONE,                       // "done"
    Failed = NORVIK_OUTCOME_FAILED,                   // "failed": the desk's own (a file that cannot be written)
    BadArgument = NORVIK_OUTCOME_BAD_ARGUMENT,        // "bad-argument": nothing was sent
    NoEncoder = NORVIK_OUTCOME_NO_ENCODER,            // "no-encoder"
    NoWristband = NORVIK_OUTCOME_NO_WRISTBAND,        // "no-wristband"
    Refused = NORVIK_OUTCOME_REFUSED,                 // "refused"
    WrongKind = NORVIK_OUTCOME_WRONG_KIND,            // "wrong-kind"
    Clock = NORVIK_OUTCOME_CLOCK,                     // "clock"
    LockerSet = NORVIK_OUTCOME_LOCKER_SET,            // "locker-set"
    PasswordUnread = NORVIK_OUTCOME_PASSWORD_UNREAD,  // "password-unread"
    CheckByte = NORVIK_OUTCOME_CHECK_BYTE,            // "check-byte"
    Link = NORVIK_OUTCOME_LINK,                       // "link"
    BadData = NORVIK_OUTCOME_BAD_DATA,                // "bad-data"
};

// The outcome's word ("no-wristband"), from the library's table.
std::string_view outcomeName(Outcome outcome);
// The command line's exit status for a result object: its outcome's code.
int exitStatus(const Json& result);

// A failure in the words of a desk: what happened and what to do.
struct Explanation {
    std::string message;
    std::string remedy;
};

// ---- The cause of an outcome, as the library keeps it per thread. ----
struct Cause {
    std::int32_t code = 0;  // NORVIK_CAUSE_...
    std::string text;       // the library's one line
};
// The cause of the last export called on this thread (GetLastCause).
Cause lastCause();
// The stable word of a cause code ("no-reply"); "unknown" beyond the table.
std::string_view causeName(std::int32_t code);

// What the library says of the last export called on this thread
// (GetLastOutcome): the outcome, which tells whether the export's data may
// be used, its word, sentence and remedy; and the export's cause.
struct ExportOutcome {
    Outcome outcome = Outcome::Done;
    std::string word = "done";
    std::string sentence = "done";
    std::string remedy;
    Cause cause;
};
ExportOutcome lastOutcome();

}  // namespace norvik::desk
