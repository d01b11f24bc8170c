// A job run: its arguments checked first, the data of a failed job left
// out, and the result helpers its runners share.
#include <iterator>
#include <string>

#include "NorvikReader.h"
#include "job_runners.h"
#include "norvik/desk/arguments.h"
#include "norvik/desk/results.h"

namespace norvik::desk {

bool usable(const Json& out) { return out.value("ok", false); }

Json done(const Job& job, std::int32_t result, const std::string& message) {
    Json out = resultFor(job, result);
    if (usable(out)) out["message"] = message;
    return out;
}

namespace {

bool isEnvelope(const std::string& key) {
    return key == "job" || key == "result" || key == "ok" || key == "outcome" || key == "message" ||
           key == "remedy" || key == "cause";
}

// Data of a failed job is left out, except where it is the point: the
// decoded fields of an altered checkout text, the number of a wristband
// cleared without its password.
bool keepsData(const Json& out) {
    const std::string outcome = out.value("outcome", std::string());
    return outcome == outcomeName(Outcome::CheckByte) || outcome == outcomeName(Outcome::PasswordUnread);
}

// The exports' calling convention (__stdcall on 32-bit Windows).
std::int32_t NORVIK_CALL answerNo(const char*, const char*) { return 7; }

}  // namespace

Json runJob(const Job& job, const Json& given) {
    Parsed parsed = parseArguments(job, given);
    if (!parsed.args) return parsed.error;
    Json out = job.run(job, *parsed.args);
    makeValidUtf8(out);
    if (out.value("ok", false)) return out;
    if (!keepsData(out)) {
        for (auto item = out.begin(); item != out.end();) {
            item = isEnvelope(item.key()) ? std::next(item) : out.erase(item);
        }
    }
    return out;
}

void answerClockQuestionSilently() { SetQuestionHandler(answerNo); }

}  // namespace norvik::desk
