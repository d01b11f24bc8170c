#include "desk_job_table.h"

#include <algorithm>
#include <array>

#include "NorvikReader.h"
#include "norvik/desk/job.h"
#include "norvik/desk/job_table.h"
#include "norvik/desk/results.h"

namespace norvik::agent {

namespace {

// Done on the PC alone: their outcome says nothing of the encoder.
const std::vector<std::string_view> kJobsWithoutEncoder{"qr decode"};

// File parameters (the QR symbol as PNG or SVG) are not for web pages: a page
// would choose where the agent writes.
const norvik::desk::Param* fileParameter(const norvik::desk::Job& job, const nlohmann::json& params) {
    for (const norvik::desk::Param& param : job.params) {
        if (param.kind == norvik::desk::Kind::Path && params.contains(param.name)) return &param;
    }
    return nullptr;
}

// The library's cause of a failed job, beside its result code, unless the
// desk layer gave it already. GetLastCause answers for the calling thread's
// last export, so this runs on the worker right after the job.
void addCause(nlohmann::json& reply) {
    const auto result = reply.find("result");
    const bool libraryFailure = result != reply.end() && result->is_number_integer() && result->get<long long>() > 0;
    if (reply.value("ok", true) || !libraryFailure || reply.contains("cause")) return;
    std::array<char, 512> text{};
    const std::int32_t code = GetLastCause(text.data(), static_cast<std::int32_t>(text.size()));
    if (code == NORVIK_CAUSE_NONE || text[0] == '\0') return;
    reply["cause"] = nlohmann::json{{"code", code}, {"text", text.data()}};
}

}  // namespace

std::string deskJobName(std::string_view path) {
    std::string name(path);
    std::replace(name.begin(), name.end(), '/', ' ');
    return name;
}

bool DeskJobTable::knows(std::string_view job) const {
    const norvik::desk::Job* deskJob = norvik::desk::findJob(deskJobName(job));
    return deskJob != nullptr && deskJob->reach == norvik::desk::Reach::WebPages;
}

nlohmann::json DeskJobTable::run(const std::string& job, const nlohmann::json& params) {
    const norvik::desk::Job* deskJob = norvik::desk::findJob(deskJobName(job));
    if (deskJob == nullptr) return norvik::desk::failureFor(job, norvik::desk::Outcome::BadArgument, "unknown job");
    if (const auto* param = fileParameter(*deskJob, params)) {
        return norvik::desk::failureFor(deskJob->name, norvik::desk::Outcome::BadArgument,
                                        "The agent writes no files; \"" + param->name + "\" is not accepted.");
    }
    nlohmann::json reply = norvik::desk::runJob(*deskJob, params);
    addCause(reply);
    return reply;
}

bool DeskJobTable::touchesEncoder(std::string_view job) const {
    const std::string name = deskJobName(job);
    return std::find(kJobsWithoutEncoder.begin(), kJobsWithoutEncoder.end(), name) == kJobsWithoutEncoder.end();
}

std::vector<nlohmann::json> DeskJobTable::watchStep(bool restart) {
    if (restart) watch_ = norvik::desk::Watch();
    std::vector<nlohmann::json> events = watch_.step();
    // The step's own look, as the library left it on this thread.
    const norvik::desk::ExportOutcome said = norvik::desk::lastOutcome();
    lastLook_ = nlohmann::json{{"outcome", said.word}, {"cause", {{"code", said.cause.code}}}};
    return events;
}

}  // namespace norvik::agent
