// The result object of a job: what the library says of the export's outcome
// (outcome.cpp), with the desk's own findings where they say more (who may
// not open the encoder, where the card-login code is looked for).
#include "norvik/desk/results.h"

#include <string>

#include "NorvikReader.h"
#include "formats.h"
#include "norvik/desk/doctor.h"
#include "norvik/desk/login_code_report.h"
#include "norvik/desk/login_code_source.h"
#include "outcome/outcomes.h"

namespace norvik::desk {
namespace {

// A missing code, in the words of where it is looked for, and what to do.
Explanation noLoginCodeExplanation() {
    const LoginCodeSource source = loginCodeSource();
    // An invalid source has a problem of its own to tell. In the other states the message lists
    // the places where a code is looked for, so that the user knows where to put one.
    if (source.state == "invalid") return Explanation{"no card-login code is configured: " + source.problem, source.remedy};
    return Explanation{"no card-login code is configured (" + loginCodePlaces() + ")", source.remedy};
}

// An encoder that is there but not for this user shows as no encoder.
bool mayBeAccess(const Cause& cause) {
    // Other causes, such as a busy encoder, already say more exactly what is wrong, and an access
    // check must not replace them.
    return cause.code == NORVIK_CAUSE_NONE || cause.code == NORVIK_CAUSE_NO_ENCODER ||
           cause.code == NORVIK_CAUSE_OPEN_FAILED;
}

// The library's sentence and remedy, or what the desk finds on this
// computer that says more.
Explanation explained(const ExportOutcome& said) {
    const Cause& cause = said.cause;
    if (said.outcome == Outcome::NoEncoder && mayBeAccess(cause))
        if (auto access = encoderAccessProblem()) return *access;
    if (cause.code == NORVIK_CAUSE_NO_LOGIN_CODE && said.outcome == Outcome::Link) return noLoginCodeExplanation();
    // The system's own reason is in the library's text.
    const bool systemReason = cause.code == NORVIK_CAUSE_OPEN_FAILED || cause.code == NORVIK_CAUSE_WRITE_FAILED;
    if (systemReason && !cause.text.empty()) return {said.sentence + ": " + cause.text, said.remedy};
    return {said.sentence, said.remedy};
}

Json causeObject(const Cause& cause) {
    return Json{{"code", cause.code}, {"name", causeName(cause.code)}, {"text", cause.text}};
}

Json resultObject(std::string_view jobName, std::int32_t result, std::string_view word, bool ok, std::string message,
                  std::string remedy, const Cause& cause) {
    Json out{{"job", jobName},
             {"result", result},
             {"ok", ok},
             {"outcome", word},
             {"message", std::move(message)},
             {"remedy", std::move(remedy)},
             {"cause", causeObject(cause)}};
    makeValidUtf8(out);
    return out;
}

}  // namespace

Json resultFor(const Job& job, std::int32_t result, const ExportOutcome& said) {
    const bool ok = said.outcome == Outcome::Done;
    Explanation words = ok ? Explanation{said.sentence, said.remedy} : explained(said);
    return resultObject(job.name, result, said.word, ok, std::move(words.message), std::move(words.remedy),
                        said.cause);
}

Json resultFor(const Job& job, std::int32_t result) { return resultFor(job, result, lastOutcome()); }

Json failureFor(std::string_view jobName, Outcome outcome, std::string message, std::string remedy) {
    if (remedy.empty() && outcome == Outcome::BadArgument) remedy = outcome::outcomeRemedy(NORVIK_OUTCOME_BAD_ARGUMENT);
    const Cause cause = outcome == Outcome::BadArgument
                            ? Cause{NORVIK_CAUSE_BAD_ARGUMENT, "an argument was refused before anything was sent"}
                            : Cause{};
    return resultObject(jobName, -1, outcomeName(outcome), outcome == Outcome::Done, std::move(message),
                        std::move(remedy), cause);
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
