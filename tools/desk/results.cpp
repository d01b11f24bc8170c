// Library result codes in words: the outcome of each code as the code reads
// for the job's family of exports, and the message and remedy that the
// library's cause gives it.
#include <array>
#include <cctype>
#include <string>

#include "NorvikReader.h"
#include "desk.h"
#include "login_code_report.h"

namespace norvik::desk {
namespace {

// Turns a job's numeric result and the library's cause into the JSON object that reports it.
// readingOf first gives an outcome, a message and a remedy from the job's family and the number
// alone. resultFor then lets a known cause, or a problem of access to the encoder, replace the
// message and usually the remedy, while the outcome stays as first read. failureFor builds an
// object with the same keys for failures that have no result number. Both pass their text through
// makeValidUtf8 before returning it.
constexpr std::int32_t kNoEncoder = 1;
constexpr std::int32_t kLinkFailure = 2;
// Results above 2 carry the encoder's status shifted by this amount, which keeps 1 and 2 free for
// failures without a status: result 3 is status 1, and result 257 is status 255.
constexpr std::int32_t kStatusOffset = 2;
// For PasswordClear, results from here up say that the clearing worked and the reading of the
// password did not: 19 is 18 + status 1. For the other families that use the shifted status, 18 is
// still status 16.
constexpr std::int32_t kPasswordOffset = 18;
constexpr std::int32_t kMissedStatus = 255;
// This and the next two are statuses 4, 5 and 6 with kStatusOffset added. Families without a
// special meaning for them fall through to the plain status reading.
constexpr std::int32_t kLockerSetResult = 6;
constexpr std::int32_t kClockResult = 7;
constexpr std::int32_t kWrongKindResult = 8;
constexpr std::int32_t kNoWristbandStatus = 1;
constexpr std::int32_t kLockerStatus = 4;
constexpr std::int32_t kClockStatus = 5;
constexpr std::size_t kCauseTextSize = 512;

constexpr const char* kCableRemedy = "check the encoder's USB cable; unplug it, plug it in again and repeat the job";
constexpr const char* kPlugRemedy =
    "plug the encoder in (USB) and wait a few seconds; 'norvik doctor' shows what this computer sees";
constexpr const char* kArgumentRemedy = "correct the argument and repeat the job";

// The encoder's refusal statuses in words, with what to do about each.
struct StatusWords {
    std::int32_t status;
    const char* words;
    const char* remedy;
};
// The array size must equal the number of rows. A missing row would leave an entry with status 0
// and null words, which statusSentence would then turn into a string.
constexpr std::array<StatusWords, 9> kStatusWords{{
    {kNoWristbandStatus, "no wristband on the encoder", "lay the wristband flat on the encoder and repeat the job"},
    {2, "the wristband refused the card login",
     "check that the card-login code is this installation's; 'norvik doctor' shows where it comes from"},
    {3, "the wristband needs a card login first", "repeat the job"},
    {kLockerStatus, "the wristband still carries a locker number",
     "ask the guest whether anything was left in the locker, clear the locker number, then repeat the job"},
    {kClockStatus, "the encoder judged the PC's clock wrong", "set the PC's clock to the right time and repeat the job"},
    {6, "the wristband is not of the kind this job needs", "lay a wristband of the kind this job needs on the encoder"},
    {7, "the number is not the one of the wristband on the encoder",
     "give the number of the wristband that lies on the encoder"},
    {0x10, "the encoder does not know this command", "this encoder's firmware does not offer the job"},
    {kMissedStatus, "no reply from the encoder within 2 s", kCableRemedy},
}};
constexpr const char* kOtherRefusalRemedy =
    "repeat the job with the wristband flat on the encoder; if it is refused again, try another wristband";

// The pointer leads into the constant table, so it stays valid; null means that the status has no
// row, and callers must handle that.
const StatusWords* statusEntry(std::int32_t status) {
    for (const StatusWords& entry : kStatusWords)
        if (entry.status == status) return &entry;
    return nullptr;
}

// Keeps the number in the text even for a status without a row: 1 gives "no wristband on the
// encoder (status 1)", 9 gives "the encoder refused (status 9)".
std::string statusSentence(std::int32_t status) {
    const StatusWords* entry = statusEntry(status);
    return std::string(entry != nullptr ? entry->words : "the encoder refused") + " (status " + std::to_string(status) +
           ")";
}

std::string statusRemedy(std::int32_t status) {
    const StatusWords* entry = statusEntry(status);
    return entry != nullptr ? entry->remedy : kOtherRefusalRemedy;
}

// Status 255 means that no reply came, so it counts as a link failure and not as a refusal.
// Statuses 4, 5 and 6 are plain refusals here; the finer outcomes for them come from
// familyReading.
Outcome statusOutcome(std::int32_t status) {
    if (status == kNoWristbandStatus) return Outcome::NoWristband;
    return status == kMissedStatus ? Outcome::Link : Outcome::Refused;
}

// What a result code means by itself, before the cause is known.
struct Reading {
    Outcome outcome;
    std::string message;
    std::string remedy;
};

// Expects the bare status: callers take off any offset first.
Reading statusReading(std::int32_t status) { return {statusOutcome(status), statusSentence(status), statusRemedy(status)}; }

bool isFitness(Family family) { return family == Family::FitnessIssue || family == Family::Fitness; }

// The families whose result 8 says that the wristband is of another kind.
bool hasWrongKind(Family family) {
    // A family not listed here still gets words for result 8, but through the plain status
    // reading, with the outcome Refused instead of WrongKind.
    switch (family) {
        case Family::GuestIssue:
        case Family::GuestClear:
        case Family::LockerClear:
        case Family::PasswordClear:
        case Family::FitnessIssue:
        case Family::Fitness: return true;
        default: return false;
    }
}

// The codes that only some families give a meaning of their own.
std::optional<Reading> familyReading(Family family, std::int32_t result) {
    // Only the issuing families report result 7 as Outcome::Clock. Elsewhere it becomes status 5,
    // with much the same words but the outcome Refused.
    const bool issues = family == Family::GuestIssue || family == Family::FitnessIssue;
    if (result == kClockResult && issues)
        return Reading{Outcome::Clock, "the encoder judged the PC's clock wrong; set the PC's clock (status 5)",
                       statusRemedy(kClockStatus)};
    if (result == kWrongKindResult && hasWrongKind(family)) {
        if (isFitness(family))
            return Reading{Outcome::WrongKind, "not a fitness wristband (status 6)",
                           "lay a fitness wristband on the encoder; guest wristbands have jobs of their own"};
        return Reading{Outcome::WrongKind, "not a guest wristband (status 6)",
                       "lay a guest wristband on the encoder; fitness wristbands have jobs of their own"};
    }
    if (result == kLockerSetResult && family == Family::LockerClear)
        return Reading{Outcome::LockerSet,
                       "the wristband still carries a locker number; ask the guest whether anything was left "
                       "(status 4)",
                       statusRemedy(kLockerStatus)};
    // The results tested above are all below 18, so the order of the tests does not matter here.
    // Result 273 gives status 255: cleared, but no reply from the encoder when the password was
    // read.
    if (result >= kPasswordOffset && family == Family::PasswordClear) {
        const std::int32_t status = result - kPasswordOffset;
        return Reading{Outcome::PasswordUnread,
                       "the wristband was cleared, but its password could not be read: " + statusSentence(status),
                       "the wristband is cleared already: lay it on the encoder again and read the password alone"};
    }
    return std::nullopt;
}

// The order of the tests decides the meaning, because the same number says different things in
// different families. General results come first, then the family's own, and the shifted status
// last, as it would accept whatever is left.
Reading readingOf(Family family, std::int32_t result) {
    if (result == 0) return {Outcome::Done, "done", ""};
    if (result < 0) return {Outcome::BadArgument, "a buffer was missing; nothing was sent", ""};
    // Decode has a single kind of failure, so any positive result ends here, before 1 or 2 could
    // be read as an encoder or link failure.
    if (family == Family::Decode)
        return {Outcome::CheckByte, "the check byte of the checkout text differs: the text was altered",
                "scan or type the checkout text again"};
    if (result == kNoEncoder) return {Outcome::NoEncoder, "no encoder found", kPlugRemedy};
    // A raw status has no offset: 2 means status 2 here, not a link failure, so this must come
    // before the tests for kLinkFailure and before the subtraction at the end.
    if (family == Family::RawStatus) return statusReading(result);
    // Must run before the final status reading, which would otherwise take 6, 7, 8 and the
    // password results as ordinary refusals.
    if (const auto special = familyReading(family, result)) return *special;
    // Result 2 has one outcome but several wordings. The two families with their own come first;
    // the test without a family below catches the rest.
    if (result == kLinkFailure && family == Family::Encoder)
        return {Outcome::Link, "the encoder's answer did not match the command, or no reply came within 2 s",
                kCableRemedy};
    if (result == kLinkFailure && family == Family::Checkout)
        return {Outcome::Link, "the wristband's hand number could not be read",
                "lay the wristband flat on the encoder and repeat the job; 'norvik doctor' checks the card-login "
                "code"};
    if (result == kLinkFailure)
        return {Outcome::Link, "the card login failed, or the encoder's answer did not match the command",
                "check the card-login code and the encoder's cable, then repeat the job; 'norvik doctor' shows "
                "the setup"};
    // The smallest result that gets here is 3, so the status is at least 1.
    return statusReading(result - kStatusOffset);
}

// The causes by code: their stable word, and for the causes that explain a
// failure better than its result code, the desk's words and remedy.
struct CauseWords {
    std::int32_t code;
    // Goes into the JSON as the cause's name, so programs that read the output may depend on it.
    const char* name;
    const char* words;   // nullptr: the result's own reading says it
    // Null where words are null, and also for the missing login code, whose remedy is worked out
    // at run time. It must not be made into a string without a check.
    const char* remedy;
};
constexpr std::array<CauseWords, 13> kCauses{{
    {NORVIK_CAUSE_NONE, "none", nullptr, nullptr},
    {NORVIK_CAUSE_NO_ENCODER, "no-encoder", "no encoder found", kPlugRemedy},
    {NORVIK_CAUSE_OPEN_FAILED, "open-failed", "the encoder was found but could not be opened",
     "'norvik doctor' shows who may open the encoder and what to change (docs/access.md)"},
    {NORVIK_CAUSE_ENCODER_BUSY, "encoder-busy", "the encoder is held by another program",
     "another program is using the encoder (the workbench, the checkout tool, the agent): let it finish or close "
     "it, then repeat the job"},
    {NORVIK_CAUSE_WRITE_FAILED, "write-failed", "the command could not be sent to the encoder",
     "unplug the encoder, plug it in again and repeat the job"},
    {NORVIK_CAUSE_NO_REPLY, "no-reply", "no reply from the encoder within 2 s", kCableRemedy},
    {NORVIK_CAUSE_DISCONNECTED, "disconnected", "the encoder was disconnected during the job",
     "plug the encoder in again; read the wristband before repeating the job, the job may have been done"},
    {NORVIK_CAUSE_WRONG_ECHO, "wrong-echo", "the encoder's answer did not match the command",
     "repeat the job; if it happens again, close the other programs that use the encoder and plug it in again"},
    {NORVIK_CAUSE_REFUSED, "refused", nullptr, nullptr},
    {NORVIK_CAUSE_LOGIN_REFUSED, "login-refused",
     "the card login was refused: the card-login code does not fit this installation's wristbands",
     "set this installation's card-login code (docs/deployment.md); 'norvik login-code status' shows where the "
     "one in use comes from"},
    // Its words and remedy come from where the code is looked for.
    {NORVIK_CAUSE_NO_LOGIN_CODE, "no-login-code", "no card-login code is configured", nullptr},
    {NORVIK_CAUSE_BAD_ARGUMENT, "bad-argument", nullptr, nullptr},
    {NORVIK_CAUSE_BAD_DATA, "bad-data", nullptr, nullptr},
}};

// Null for a code the table does not know; causeName then says "unknown" and causeExplanation
// gives nothing, so a new library code does no harm to the result's own reading.
const CauseWords* causeEntry(std::int32_t code) {
    for (const CauseWords& entry : kCauses)
        if (entry.code == code) return &entry;
    return nullptr;
}

// A missing code, in the words of where it is looked for, and what to do.
Explanation noLoginCodeExplanation() {
    const LoginCodeSource source = loginCodeSource();
    // An invalid source has a problem of its own to tell. In the other states the message lists
    // the places where a code is looked for, so that the user knows where to put one.
    if (source.state == "invalid") return Explanation{"no card-login code is configured: " + source.problem, source.remedy};
    return Explanation{"no card-login code is configured (" + loginCodePlaces() + ")", source.remedy};
}

// The cause's explanation of a failure, when it has one.
std::optional<Explanation> causeExplanation(const Cause& cause) {
    const CauseWords* entry = causeEntry(cause.code);
    // Unknown codes and causes without words explain nothing, and the caller keeps the reading of
    // the result code.
    if (entry == nullptr || entry->words == nullptr) return std::nullopt;
    // Has to come before the general return, because this entry's remedy is null. Its words in the
    // table serve only to pass the test above.
    if (cause.code == NORVIK_CAUSE_NO_LOGIN_CODE) return noLoginCodeExplanation();
    // The system's own reason is in the library's text.
    const bool systemReason = cause.code == NORVIK_CAUSE_OPEN_FAILED || cause.code == NORVIK_CAUSE_WRITE_FAILED;
    // With a text the line reads "the encoder was found but could not be opened: " and then the
    // reason; with an empty text the colon is left out too.
    return Explanation{systemReason && !cause.text.empty() ? std::string(entry->words) + ": " + cause.text
                                                           : std::string(entry->words),
                       entry->remedy};
}

// An encoder that is there but not for this user shows as no encoder.
bool mayBeAccess(const Cause& cause) {
    // Other causes, such as a busy encoder, already say more exactly what is wrong, and an access
    // check must not replace them.
    return cause.code == NORVIK_CAUSE_NONE || cause.code == NORVIK_CAUSE_NO_ENCODER ||
           cause.code == NORVIK_CAUSE_OPEN_FAILED;
}

Json causeObject(const Cause& cause) {
    return Json{{"code", cause.code}, {"name", causeName(cause.code)}, {"text", cause.text}};
}

std::string validUtf8(const std::string& text) {
    // Serializing with the replace handler turns invalid bytes into the Unicode replacement
    // character, where the default handler would throw. Parsing the result back gives the repaired
    // string.
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// The cause's one line: valid UTF-8, no line breaks nor other control
// characters (it may quote names from outside, and goes to a terminal).
std::string oneLine(const std::string& text) {
    std::string line = validUtf8(text);
    // Works byte by byte, which suits UTF-8 because ASCII control characters never occur inside a
    // longer sequence. A line break becomes a space and a tab becomes a question mark. The cast is
    // needed since iscntrl is undefined for negative values other than EOF.
    for (char& c : line)
        if (std::iscntrl(static_cast<unsigned char>(c)) != 0) c = c == '\n' || c == '\r' ? ' ' : '?';
    return line;
}

}  // namespace

std::string_view outcomeName(Outcome outcome) {
    // There is no default case, so a compiler that checks switches over enums can warn when a new
    // outcome has no word. The return below serves values outside the enum.
    switch (outcome) {
        case Outcome::Done: return "done";
        case Outcome::BadArgument: return "bad-argument";
        case Outcome::NoEncoder: return "no-encoder";
        case Outcome::NoWristband: return "no-wristband";
        case Outcome::Link: return "link";
        case Outcome::Refused: return "refused";
        case Outcome::WrongKind: return "wrong-kind";
        case Outcome::Clock: return "clock";
        case Outcome::LockerSet: return "locker-set";
        case Outcome::PasswordUnread: return "password-unread";
        case Outcome::CheckByte: return "check-byte";
        case Outcome::Failed: return "failed";
    }
    return "failed";
}

std::string_view causeName(std::int32_t code) {
    const CauseWords* entry = causeEntry(code);
    return entry != nullptr ? entry->name : "unknown";
}

Cause lastCause() {
    // Filled with zeros, so a buffer that the library leaves untouched reads as an empty text.
    std::array<char, kCauseTextSize> text{};
    const std::int32_t code = GetLastCause(text.data(), static_cast<std::int32_t>(text.size()));
    return Cause{code, oneLine(text.data())};
}

Json resultFor(const Job& job, std::int32_t result, const Cause& cause) {
    Reading reading = readingOf(job.family, result);
    // On success the cause is not used for the message, though it still appears in the output.
    if (result != 0) {
        std::optional<Explanation> explained = causeExplanation(cause);
        // With result 1 and no cause, "no encoder found" can thus become "permission denied on"
        // the node. When no access problem is found, the cause's own explanation stays.
        if (reading.outcome == Outcome::NoEncoder && mayBeAccess(cause))
            if (auto access = encoderAccessProblem()) explained = std::move(access);
        // Only the message takes the cause's words. The remedy stays, because a cause's advice is
        // often to repeat the job, and here the wristband is cleared already.
        if (explained && reading.outcome == Outcome::PasswordUnread) {
            reading.message = "the wristband was cleared, but its password could not be read: " + explained->message;
        } else if (explained) {
            reading.message = explained->message;
            reading.remedy = explained->remedy;
        }
    }
    Json out{{"job", job.name},
             {"result", result},
             {"ok", reading.outcome == Outcome::Done},
             {"outcome", outcomeName(reading.outcome)},
             {"message", reading.message},
             {"remedy", reading.remedy},
             {"cause", causeObject(cause)}};
    // Job names and messages can hold bytes from outside, and a later dump with default settings
    // would throw on invalid UTF-8.
    makeValidUtf8(out);
    return out;
}

// Asks the library for its cause at this moment, on success too. A caller that fetched the cause
// earlier passes it to the other overload.
Json resultFor(const Job& job, std::int32_t result) { return resultFor(job, result, lastCause()); }

// The result is -1 whatever the outcome, so readers must tell these failures apart by the outcome.
Json failureFor(std::string_view jobName, Outcome outcome, std::string message, std::string remedy) {
    if (remedy.empty() && outcome == Outcome::BadArgument) remedy = kArgumentRemedy;
    // The library is not asked, since its last cause may belong to an earlier call.
    const Cause cause = outcome == Outcome::BadArgument
                            ? Cause{NORVIK_CAUSE_BAD_ARGUMENT, "an argument was refused before anything was sent"}
                            : Cause{};
    Json out{{"job", jobName},
             {"result", -1},
             {"ok", false},
             {"outcome", outcomeName(outcome)},
             {"message", std::move(message)},
             {"remedy", std::move(remedy)},
             {"cause", causeObject(cause)}};
    makeValidUtf8(out);
    return out;
}

void makeValidUtf8(Json& value) {
    if (value.is_string()) {
        // The reference stays valid during the call, as validUtf8 returns a new string before the
        // old one is overwritten.
        value = validUtf8(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        // Iterating over an object visits its values only, so keys are left as they are. Numbers,
        // booleans and null pass through unchanged.
        for (Json& item : value) makeValidUtf8(item);
    }
}

}  // namespace norvik::desk
