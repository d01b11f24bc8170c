// The table of every desk job: the one list the command line makes its
// subcommands of and the web agent derives what it offers pages from. A new
// job is one row of job_table.cpp.
#pragma once

#include <string_view>
#include <vector>

#include "norvik/desk/job.h"

namespace norvik::desk {

// The table of every job, in the order help texts list them.
const std::vector<Job>& jobs();
const Job* findJob(std::string_view name);

}  // namespace norvik::desk
