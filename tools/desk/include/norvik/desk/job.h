// The desk's jobs on the encoder, in the words of a front desk, with their
// results as JSON objects (results.h; the vocabulary is documented in
// docs/json.md).
//
// A job is one row of a table (job_table.h): its name ("read", "locker
// set", ...), who may ask for it, its parameters and the function that runs
// it on the library's public exports. Programs (the command line, the web
// agent) list the table, turn their own input into a Json object of argument
// texts, let parseArguments() check it and run the job. Nothing reaches the
// encoder before every argument checks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "norvik/desk/json.h"

namespace norvik::desk {

// What a parameter accepts; parseArguments() checks texts against it.
enum class Kind {
    Wristband,     // 1..8 hex digits, filled up on the left with zeros
    Word16,        // 1..4 hex digits (configuration address or value, customer code)
    Address16,     // 1..4 hex digits (flash address)
    FlashData,     // exactly 8 hex digits: 4 bytes
    Em4100,        // exactly 10 hex digits
    Digits4,       // 1..4 decimal digits (locker, VIP room, hand number)
    Byte,          // 0..255, decimal or 0x-prefixed hex (sound pattern, validity)
    Channel,       // access channel: a name of kChannels or 0..255
    HandType,      // hand type: a name of kHandTypes or a hex byte
    CheckoutText,  // exactly 52 hex digits
    Password,      // exactly 4 characters
    Flag,          // present or not (no text)
    Path,          // a file name
};

struct Param {
    Param(std::string name_, Kind kind_, std::string help_, bool required_ = true)
        : name(std::move(name_)), kind(kind_), help(std::move(help_)), required(required_) {}
    std::string name;  // the Json key, e.g. "wristband", "check_locker"
    Kind kind;
    std::string help;
    bool required;
};

// Who may ask for a job. The command line runs every job; the web agent
// offers pages the jobs of a front desk only (read, issue, clear, the
// wristband's records, fitness, password, validity, checkout QR text, the
// encoder's identity): maintenance (configuration memory, flash, boot,
// sound), the encoder's clock and EM4100 identifiers stay with the command
// line.
enum class Reach {
    CommandLine,  // the command line only
    WebPages,     // also web pages, through the agent
};

struct Job;
// Arguments after parseArguments(): the same keys, values in canonical form
// (hex upper case and filled up, digits filled up to four, flags as bool).
using Args = Json;
using Runner = Json (*)(const Job& job, const Args& args);

struct Job {
    Job(std::string name_, Reach reach_, std::string summary_, std::vector<Param> params_, Runner run_,
        std::string primary_ = {})
        : name(std::move(name_)), reach(reach_), summary(std::move(summary_)), params(std::move(params_)), run(run_),
          primary(std::move(primary_)) {}
    std::string name;     // words separated by one blank: "hand-type set"
    Reach reach;
    std::string summary;  // one line for help texts
    std::vector<Param> params;
    Runner run;
    std::string primary;  // the data field a plain listing shows alone ("" = all)
};

// Parses and runs; a bad argument never reaches the encoder.
Json runJob(const Job& job, const Json& given);

// The clock question of the issue exports answered silently: the result
// (7, outcome "clock") says it in words instead.
void answerClockQuestionSilently();

}  // namespace norvik::desk
