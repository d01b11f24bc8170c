// The desk jobs that web pages may ask for, on the shared desk layer. Only
// the jobs of a front desk are offered (read, issue, clear, the wristband's
// records, fitness, password, validity, checkout QR text, the encoder's
// identity); maintenance jobs (configuration memory, flash, boot, sound) and
// anything that writes files stay with the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desk.h"
#include "job_table.h"

namespace norvik::agent {

// "locker/set" (the path of /v1/locker/set) -> "locker set" (the desk's name).
std::string deskJobName(std::string_view path);

// The desk names of the jobs offered.
const std::vector<std::string_view>& offeredJobs();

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
