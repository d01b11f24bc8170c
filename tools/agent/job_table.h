// The jobs the agent offers to web pages, by the name a page puts in the
// path (/v1/NAME), and the watch. Replies use the JSON vocabulary of the desk
// layer: "result", "ok", "message" and data fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvik::agent {

class JobTable {
public:
    virtual ~JobTable() = default;
    virtual bool knows(std::string_view job) const = 0;
    // run() and watchStep() are called on the JobRunner's thread only.
    // `params` is a JSON object.
    virtual nlohmann::json run(const std::string& job, const nlohmann::json& params) = 0;
    // One look at the encoder: the events since the last step ("placed",
    // "removed", ...). `restart` forgets what earlier steps saw, so that what
    // lies on the encoder now is reported afresh.
    virtual std::vector<nlohmann::json> watchStep(bool restart) = 0;
    // What the last watchStep() saw of the encoder: the library's "outcome"
    // and "cause" of its look, as a job's reply gives them (null: unknown).
    virtual nlohmann::json lastLook() const { return nullptr; }
    // Whether the job talks to the encoder, so that its outcome tells
    // whether the encoder answered.
    virtual bool touchesEncoder(std::string_view /*job*/) const { return true; }
};

}  // namespace norvik::agent
