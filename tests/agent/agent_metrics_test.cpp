// The agent's metrics in Prometheus' text format: what each job, look and
// refusal adds, the histogram's cumulated buckets, and no label value from
// outside the agent's own words; the metrics file written whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "metrics.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using norvik::agent::Metrics;
using namespace std::chrono_literals;

json reply(const char* outcome, const char* cause) {
    return json{{"job", "read"}, {"ok", std::string(outcome) == "done"}, {"outcome", outcome},
                {"wristband", "00A1C30D"}, {"cause", {{"code", 0}, {"name", cause}, {"text", "5A17C0DE"}}}};
}

bool has(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string got; std::getline(lines, got);)
        if (got == line) return true;
    return false;
}

TEST(AgentMetrics, JobsLooksAndRefusalsAreCounted) {
    Metrics metrics("1.2.0");
    const std::string empty = metrics.text();
    EXPECT_TRUE(has(empty, R"(norvik_agent_info{version="1.2.0"} 1)")) << empty;
    EXPECT_TRUE(has(empty, R"(norvik_agent_refusals_total{reason="origin"} 0)")) << empty;
    EXPECT_EQ(empty.find("\nnorvik_encoder_present "), std::string::npos) << "not looked at yet";

    metrics.jobAnswered("read", reply("done", "none"), 3ms);
    metrics.jobAnswered("read", reply("done", "none"), 40ms);
    metrics.jobAnswered("read", reply("link", "no-reply"), 2500ms);
    metrics.jobAnswered("locker set", reply("link", "login-refused"), 20ms);
    metrics.encoderLooked(reply("no-encoder", "no-encoder"));
    metrics.refused("token");
    metrics.connectionOpened();
    metrics.connectionOpened();
    metrics.connectionClosed();
    const std::string text = metrics.text();
    for (const char* line : {
             R"(norvik_agent_jobs_total{desk_job="read",outcome="done"} 2)",
             R"(norvik_agent_jobs_total{desk_job="read",outcome="link"} 1)",
             R"(norvik_agent_jobs_total{desk_job="locker set",outcome="link"} 1)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="0.005"} 1)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="0.05"} 2)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="2.5"} 3)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="+Inf"} 3)",
             R"(norvik_agent_job_duration_seconds_count{desk_job="read"} 3)",
             "norvik_encoder_missed_replies_total 1",
             "norvik_card_login_refusals_total 1",
             "norvik_encoder_present 0",
             R"(norvik_agent_refusals_total{reason="token"} 1)",
             "norvik_agent_open_connections 1",
         })
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    EXPECT_NE(text.find("norvik_encoder_last_answer_timestamp_seconds 1"), std::string::npos) << text;
    // Neither the wristband nor anything else of a reply's texts.
    EXPECT_EQ(text.find("00A1C30D"), std::string::npos);
    EXPECT_EQ(text.find("5A17C0DE"), std::string::npos);

    metrics.encoderLooked(reply("no-wristband", "refused"));
    EXPECT_TRUE(has(metrics.text(), "norvik_encoder_present 1"));
}

TEST(AgentMetrics, TheFileIsReplacedWholeOrNotAtAll) {
    norvik::test::TempDir dir;
    const std::filesystem::path folder = dir.path();
    const std::filesystem::path path = folder / "norvik-agent.prom";
    std::string error;
    ASSERT_TRUE(norvik::agent::writeMetricsFile(path, "a 1\n", error)) << error;
    ASSERT_TRUE(norvik::agent::writeMetricsFile(path, "a 2\n", error)) << error;
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "a 2\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "norvik-agent.prom.tmp"));

    ::chmod(dir.path().c_str(), 0500);
    const bool asRoot = ::geteuid() == 0;
    EXPECT_EQ(norvik::agent::writeMetricsFile(path, "a 3\n", error), asRoot) << error;
    ::chmod(dir.path().c_str(), 0700);
    if (!asRoot) {
        EXPECT_NE(error.find("norvik-agent.prom"), std::string::npos) << error;
    }
    EXPECT_FALSE(norvik::agent::writeMetricsFile(folder / "no" / "such.prom", "a 4\n", error));
    EXPECT_NE(error.find("such.prom"), std::string::npos) << error;
}

}  // namespace
