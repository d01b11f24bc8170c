// The outcome of the last export on this thread, read from its cause.
#include "NorvikReader.h"
#include "link/cause.h"
#include "link/commands.h"
#include "outcome/outcomes.h"

namespace {

norvik::outcome::Facts lastFacts() {
    const norvik::link::Cause cause = norvik::link::savedCause();
    norvik::outcome::Facts facts;
    facts.cause = cause.code;
    facts.status = cause.status;
    facts.kind = norvik::link::wristbandKind(cause.command);
    facts.reading = cause.reading;
    return facts;
}

}  // namespace

// Like GetLastCause: a null text gives -1 and a size below 1 writes nothing;
// an unknown part is a bad argument too.
extern "C" NORVIK_API std::int32_t NORVIK_CALL GetLastOutcome(std::int32_t part, char* text, std::int32_t size) {
    if (text == nullptr || part < NORVIK_OUTCOME_WORD || part > NORVIK_OUTCOME_REMEDY) return NORVIK_RESULT_BAD_ARGUMENT;
    const norvik::outcome::Facts facts = lastFacts();
    if (size > 0)
        norvik::outcome::writePart(facts, static_cast<norvik::outcome::Part>(part), text,
                                   static_cast<std::size_t>(size));
    return norvik::outcome::outcomeOf(facts);
}
