// The desk's jobs on the encoder, in the words of a front desk, with their
// results as JSON objects (the vocabulary is documented in docs/json.md).
//
// A job is one row of a table: its name ("read", "locker set", ...), its
// parameters and the function that runs it on the library's public exports.
// Programs (the command line, the web agent) list the table, turn their own
// input into a Json object of argument texts, let parseArguments() check it
// and run the job. Nothing reaches the encoder before every argument checks.
//
// Every result object carries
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
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "NorvikReader.h"

namespace norvik::desk {

using Json = nlohmann::json;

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

struct Job;
// Arguments after parseArguments(): the same keys, values in canonical form
// (hex upper case and filled up, digits filled up to four, flags as bool).
using Args = Json;
using Runner = Json (*)(const Job& job, const Args& args);

struct Job {
    Job(std::string name_, std::string summary_, std::vector<Param> params_, Runner run_, std::string primary_ = {})
        : name(std::move(name_)), summary(std::move(summary_)), params(std::move(params_)), run(run_),
          primary(std::move(primary_)) {}
    std::string name;     // words separated by one blank: "hand-type set"
    std::string summary;  // one line for help texts
    std::vector<Param> params;
    Runner run;
    std::string primary;  // the data field a plain listing shows alone ("" = all)
};

// The table of every job, in the order help texts list them.
const std::vector<Job>& jobs();
const Job* findJob(std::string_view name);

// Checks the texts in `given` (an object: key -> string, or bool for a
// flag) against the job's parameters. On success the canonical Args; on a
// bad argument the error result object (outcome "bad-argument", result -1).
struct Parsed {
    std::optional<Args> args;
    Json error;
};
Parsed parseArguments(const Job& job, const Json& given);

// Parses and runs; a bad argument never reaches the encoder.
Json runJob(const Job& job, const Json& given);

// Where the system shows the encoder (tests point them into a scratch tree).
struct DoctorOptions {
    std::string sysfsRoot = "/sys/class/hidraw";
    std::string devRoot = "/dev";
    std::string udevRulePath;  // where the installed udev rule is looked for
};

// A failure in the words of a desk: what happened and what to do.
struct Explanation {
    std::string message;
    std::string remedy;
};
// Why this user cannot reach the encoder when that is a matter of access:
// the first node, socket or directory on the way that may not be opened
// ("permission denied on /dev/hidraw3 (owner root, mode 0600): see
// docs/access.md"), or a virtual HID directory that does not exist or
// holds no socket.
std::optional<Explanation> encoderAccessProblem(const DoctorOptions& options = {});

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

// Where the card-login code comes from, never the code itself: the
// variable, the site's settings file or a site's build, as the library
// looks it up (login_code_report.h has the whole report).
struct LoginCodeSource {
    std::string state;    // "valid", "invalid" (a place holds one that is not used) or "not set"
    std::string where;    // the setting that holds it ("NORVIK_CARD_LOGIN_CODE", the file), "" when not set
    std::string problem;  // "invalid": why the first such place gives no code
    std::string remedy;   // "invalid", "not set": what to do
};
LoginCodeSource loginCodeSource();

// Access channels and hand types with the names the tools use.
struct Named {
    std::uint8_t value;
    const char* name;   // the argument word: "female"
    const char* label;  // the words shown: "female guests"
};
extern const std::vector<Named> kChannels;
extern const std::vector<Named> kHandTypes;
std::string channelLabel(std::uint8_t channel);  // "unrecognised" beyond the list
std::string handTypeLabel(std::uint8_t type);

// Eight upper-case hex digits, byte 0 first, as the tools show a wristband.
std::string hexText(const std::uint8_t* bytes, std::size_t count);

// ---- Watch: a wristband placed on or taken away from the encoder. ----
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

// The clock question of the issue exports answered silently: the result
// (7, outcome "clock") says it in words instead.
void answerClockQuestionSilently();

// ---- Trace: every report to and from the encoder. ----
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

// ---- Doctor: what a support person needs when no encoder is found. ----
Json doctor(const DoctorOptions& options);

// ---- The checkout QR symbol. ----
// Modules of the symbol, row by row (true = dark); empty when the text
// cannot be encoded.
struct QrSymbol {
    int width = 0;
    std::vector<bool> modules;
    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * width + x)]; }
};
QrSymbol qrSymbol(const std::string& text);
std::string qrSvg(const QrSymbol& symbol, int moduleSize = 4);
// Two rows per line with Unicode half blocks, a quiet zone around it, dark
// on light in explicit terminal colours (the same on light and dark themes).
std::string qrTerminal(const QrSymbol& symbol);
// Writes a PNG (black on white, `moduleSize` pixels a module, quiet zone of
// four modules); false with `error` set when the file cannot be written.
bool writeQrPng(const QrSymbol& symbol, const std::string& path, int moduleSize, std::string& error);

}  // namespace norvik::desk
