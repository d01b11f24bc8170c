// The jobs norvik-agent offers web pages, as it reads them off the desk's job
// table: a page's path (/v1/locker/set) names a desk job, and only the front
// desk's jobs are known; maintenance jobs and paths that name no job are not.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "desk_job_table.h"

namespace {

using norvik::agent::DeskJobTable;

struct Route {
    std::string_view path;  // under /v1/
    bool offered;
};

TEST(AgentDeskJobs, PagesReachTheFrontDesksJobsOnly) {
    const Route cases[] = {
        {"info", true},           {"read", true},           {"issue", true},          {"clear", true},
        {"password", true},       {"locker/get", true},     {"locker/set", true},     {"locker/clear", true},
        {"vip/get", true},        {"vip/set", true},        {"hand/get", true},       {"hand/set", true},
        {"hand-type/get", true},  {"hand-type/set", true},  {"fitness/read", true},   {"fitness/issue", true},
        {"fitness/clear", true},  {"validity/get", true},   {"validity/set", true},   {"qr/make", true},
        {"qr/decode", true},
        // The command line's alone: the encoder's maintenance, its clock and EM4100 identifiers.
        {"em4100/read", false},   {"em4100/write", false},  {"sound", false},         {"clock/get", false},
        {"clock/set", false},     {"eeprom/read", false},   {"eeprom/write", false},  {"flash/read", false},
        {"flash/write", false},   {"flash/erase", false},   {"boot", false},
        // Paths that name no desk job.
        {"", false},              {"locker", false},        {"locker/set/x", false},  {"read/", false},
        {"/read", false},         {"Read", false},          {"doctor", false},        {"watch", false},
    };
    const DeskJobTable table;
    for (const Route& route : cases) EXPECT_EQ(table.knows(route.path), route.offered) << "/v1/" << route.path;
}

}  // namespace
