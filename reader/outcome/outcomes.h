// What an export's outcome means to a front desk: the one table of the
// outcome kinds (NORVIK_OUTCOME_...: a word, and the command line's exit
// status, which is the kind's code), of the encoder's refusal statuses in
// words, and of the sentence and remedy of every cause. The library reads
// the last export's outcome from it (GetLastOutcome); the desk of the
// command line and the web agent links it for the outcomes of its own
// (an argument refused, a file that cannot be written). Nothing else spells
// these words.
//
// Plain data and functions that write into the caller's buffer: nothing
// here allocates, and nothing depends on the rest of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvik::outcome {

// How the export that ended with a cause reads it, beyond the cause's code
// and status (kept with the cause, link/cause.h).
enum class Reading : std::uint8_t {
    Plain = 0,
    PasswordUnread,    // cleared; the password read that followed failed (the cause is its failure)
    AgentCodeUnread,   // a checkout built after the agent code's read failed (the cause is its failure)
    HandNumberUnread,  // a checkout not built: the hand number's read failed (the cause is its failure)
    HandRecordBad,     // a checkout built on a hand-number record that fails its check
    CheckoutAltered,   // a checkout code whose check byte differs
    PcClockOld,        // the PC's clock reads a year before 2016
};

// The kind of wristband a command works on: a refusal with status 6 says
// which one it is not.
enum class WristbandKind : std::uint8_t { Any, Guest, Fitness };

// What an outcome is read from: the cause as the library keeps it.
struct Facts {
    std::int32_t cause = 0;    // NORVIK_CAUSE_...
    std::int32_t status = -1;  // a refusal's status, -1 for none
    WristbandKind kind = WristbandKind::Any;  // of the command that status answers
    Reading reading = Reading::Plain;
};

// What of an export's data may be used after an outcome of each kind.
enum class DataUse { All, None, ClearedNumber };

enum class Part { Word = 0, Sentence = 1, Remedy = 2 };

// The kind of outcome (NORVIK_OUTCOME_...) of `facts`.
std::int32_t outcomeOf(const Facts& facts);
// One part of that outcome as zero-terminated text, cut to `size`
// (nothing for a size of 0).
void writePart(const Facts& facts, Part part, char* text, std::size_t size);

// What of the export's data may be used after an outcome of this kind.
DataUse dataUse(std::int32_t outcome);
// The word of an outcome kind ("done"); "" beyond the table.
const char* outcomeWord(std::int32_t outcome);
// The kind of a word; -1 for a word that names none.
std::int32_t outcomeOfWord(std::string_view word);
// The remedy of an outcome kind by itself, for outcomes no export gave
// (an argument refused before anything was sent, a file not written).
const char* outcomeRemedy(std::int32_t outcome);

// The stable name of a cause code ("no-reply"); "unknown" beyond the table.
const char* causeName(std::int32_t cause);
// What the encoder's refusal status means, or nullptr where the library
// does not know it (the firmware's own statuses).
const char* statusWords(std::int32_t status);

}  // namespace norvik::outcome
