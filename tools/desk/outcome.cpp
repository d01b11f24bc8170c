// What the library says of the last export called on this thread: its
// outcome (GetLastOutcome) and its cause (GetLastCause), as one line each.
#include "norvik/desk/outcome.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "NorvikReader.h"
#include "formats.h"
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

// The library's one line: valid UTF-8, no line breaks nor other control
// characters (it may quote names from outside, and goes to a terminal).
std::string oneLine(const std::string& text) {
    std::string line = validUtf8(text);
    for (char& c : line)
        if (std::iscntrl(static_cast<unsigned char>(c)) != 0) c = c == '\n' || c == '\r' ? ' ' : '?';
    return line;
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

}  // namespace norvik::desk
