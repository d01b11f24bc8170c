// The desk jobs that web pages may ask for, on the shared desk layer: those
// the desk's job table lets pages reach (norvik/desk/job.h, Reach), without
// anything that writes files; the rest stay with the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job_table.h"
#include "norvik/desk/watch.h"

namespace norvik::agent {

// "locker/set" (the path of /v1/locker/set) -> "locker set" (the desk's name).
std::string deskJobName(std::string_view path);

class DeskJobTable final : public JobTable {
public:
    bool knows(std::string_view job) const override;
    nlohmann::json run(const std::string& job, const nlohmann::json& params) override;
    std::vector<nlohmann::json> watchStep(bool restart) override;
    nlohmann::json lastLook() const override { return lastLook_; }
    bool touchesEncoder(std::string_view job) const override;

private:
    norvik::desk::Watch watch_;
    nlohmann::json lastLook_;
};

}  // namespace norvik::agent
