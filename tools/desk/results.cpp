// The result object of a job: what the library says of the export's outcome
// (GetLastOutcome, GetLastCause), with the desk's own findings where they
// say more (who may not open the encoder, where the card-login code is
// looked for).
#include <array>
#include <cctype>
#include <string>

#include "norvik/desk/results.h"

#include "NorvikReader.h"
#include "norvik/desk/doctor.h"
#include "norvik/desk/login_code_report.h"
#include "norvik/desk/login_code_source.h"
#include "outcome/outcomes.h"

namespace norvik::desk {
namespace {

constexpr std::size_t kTextSize = 512;

// One part of the last export's outcome, and its kind.
std::pair<std::int32_t, std::string> outcomePart(std::int32_t part) {
    std::array<char, kTextSize> text{};
    const std::int32_t outcome = GetLastOutcome(part, text.data(), static_cast<std::int32_t>(text.size()));
    return {outcome, text.data()};
}

// A missing code, in the words of where it is looked for, and what to do.
Explanation noLoginCodeExplanation() {
    const LoginCodeSource source = loginCodeSource();
    if (source.state == "invalid") return Explanation{"no card-login code is configured: " + source.problem, source.remedy};
    return Explanation{"no card-login code is configured (" + loginCodePlaces() + ")", source.remedy};
}

// An encoder that is there but not for this user shows as no encoder.
bool mayBeAccess(const Cause& cause) {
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

std::string validUtf8(const std::string& text) {
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// The library's one line: valid UTF-8, no line breaks nor other control
// characters (it may quote names from outside, and goes to a terminal).
std::string oneLine(const std::string& text) {
    std::string line = validUtf8(text);
    for (char& c : line)
        if (std::iscntrl(static_cast<unsigned char>(c)) != 0) c = c == '\n' || c == '\r' ? ' ' : '?';
    return line;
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

std::string_view outcomeName(Outcome outcome) { return outcome::outcomeWord(static_cast<std::int32_t>(outcome)); }

int exitStatus(const Json& result) {
    const std::int32_t outcome = outcome::outcomeOfWord(result.value("outcome", std::string()));
    return outcome < 0 ? static_cast<int>(Outcome::Failed) : outcome;
}

std::string_view causeName(std::int32_t code) { return outcome::causeName(code); }

Cause lastCause() {
    std::array<char, kTextSize> text{};
    const std::int32_t code = GetLastCause(text.data(), static_cast<std::int32_t>(text.size()));
    return Cause{code, oneLine(text.data())};
}

ExportOutcome lastOutcome() {
    ExportOutcome said;
    auto [outcome, word] = outcomePart(NORVIK_OUTCOME_WORD);
    said.outcome = static_cast<Outcome>(outcome);
    said.word = oneLine(word);
    said.sentence = oneLine(outcomePart(NORVIK_OUTCOME_SENTENCE).second);
    said.remedy = oneLine(outcomePart(NORVIK_OUTCOME_REMEDY).second);
    said.cause = lastCause();
    return said;
}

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
        value = validUtf8(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        for (Json& item : value) makeValidUtf8(item);
    }
}

}  // namespace norvik::desk
