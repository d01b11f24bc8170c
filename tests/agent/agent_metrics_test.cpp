// The agent's metrics in Prometheus' text format: what each job, look and
// refusal adds, what an outcome says of the encoder, the histogram's
// cumulated buckets, and no label value from outside the agent's own words;
// the metrics file written whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "NorvikReader.h"
#include "agent_config.h"
#include "metrics.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using norvik::agent::Metrics;
using namespace std::chrono_literals;

// A desk result as the desk layer gives it, with a wristband and a cause
// text that must never reach a metric.
json reply(const char* outcome, int cause) {
    return json{{"job", "read"}, {"ok", std::string(outcome) == "done"}, {"outcome", outcome},
                {"wristband", "00A1C30D"}, {"cause", {{"code", cause}, {"name", "x"}, {"text", "5A17C0DE"}}}};
}

bool has(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string got; std::getline(lines, got);)
        if (got == line) return true;
    return false;
}

TEST(AgentMetrics, JobsRefusalsAndConnectionsAreCounted) {
    Metrics metrics("1.2.0");
    const std::string empty = metrics.text();
    EXPECT_TRUE(has(empty, R"(norvik_agent_info{version="1.2.0"} 1)")) << empty;
    EXPECT_TRUE(has(empty, R"(norvik_agent_refusals_total{reason="origin"} 0)")) << empty;
    EXPECT_EQ(empty.find("\nnorvik_encoder_present "), std::string::npos) << "not looked at yet";

    metrics.jobAnswered("read", reply("done", NORVIK_CAUSE_NONE), 3ms, true);
    metrics.jobAnswered("read", reply("done", NORVIK_CAUSE_NONE), 40ms, true);
    metrics.jobAnswered("read", reply("link", NORVIK_CAUSE_NO_REPLY), 2500ms, true);
    metrics.jobAnswered("locker/set", json(), 20ms, false);  // the agent failed on it
    metrics.jobAnswered("read", reply("no-such-word", NORVIK_CAUSE_NONE), 1ms, true);
    metrics.refused("token");
    metrics.connectionOpened();
    metrics.connectionOpened();
    metrics.connectionClosed();
    const std::string text = metrics.text();
    for (const char* line : {
             R"(norvik_agent_jobs_total{desk_job="read",outcome="done"} 2)",
             R"(norvik_agent_jobs_total{desk_job="read",outcome="link"} 1)",
             R"(norvik_agent_jobs_total{desk_job="read",outcome="failed"} 1)",
             R"(norvik_agent_jobs_total{desk_job="locker/set",outcome="failed"} 1)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="0.005"} 2)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="0.05"} 3)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="2.5"} 4)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="+Inf"} 4)",
             R"(norvik_agent_job_duration_seconds_count{desk_job="read"} 4)",
             R"(norvik_agent_refusals_total{reason="token"} 1)",
             "norvik_agent_open_connections 1",
         })
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    // Neither the wristband nor anything else of a reply's texts, nor a word the library does not know.
    for (const char* foreign : {"00A1C30D", "5A17C0DE", "no-such-word"})
        EXPECT_EQ(text.find(foreign), std::string::npos) << foreign;
}

// What a job's or a look's outcome says of the encoder, by the library's
// outcome and cause.
TEST(AgentMetrics, TheEncoderIsPresentWhenItAnswered) {
    struct Case {
        const char* outcome;
        int cause;
        bool touched;
        const char* present;  // nullptr: not known yet
        int missed;
        int loginRefused;
    };
    const Case cases[] = {
        {"done", NORVIK_CAUSE_NONE, true, "1", 0, 0},
        {"done", NORVIK_CAUSE_NONE, false, nullptr, 0, 0},  // a checkout text decoded on the PC
        {"refused", NORVIK_CAUSE_REFUSED, true, "1", 0, 0},
        {"no-wristband", NORVIK_CAUSE_LOGIN_REFUSED, true, "1", 0, 0},  // nothing on the encoder
        {"link", NORVIK_CAUSE_LOGIN_REFUSED, true, "1", 0, 1},          // the code does not fit
        {"no-encoder", NORVIK_CAUSE_NO_ENCODER, true, "0", 0, 0},
        {"no-encoder", NORVIK_CAUSE_ENCODER_BUSY, true, "0", 0, 0},
        {"link", NORVIK_CAUSE_NO_REPLY, true, "0", 1, 0},
        {"link", NORVIK_CAUSE_WRONG_ECHO, true, "0", 0, 0},
        {"link", NORVIK_CAUSE_NO_LOGIN_CODE, true, nullptr, 0, 0},  // nothing was sent
        {"bad-argument", NORVIK_CAUSE_BAD_ARGUMENT, true, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + " cause " + std::to_string(c.cause));
        Metrics metrics("1.2.0");
        metrics.jobAnswered("read", reply(c.outcome, c.cause), 1ms, c.touched);
        const std::string text = metrics.text();
        if (c.present != nullptr) {
            EXPECT_TRUE(has(text, std::string("norvik_encoder_present ") + c.present)) << text;
        } else {
            EXPECT_EQ(text.find("\nnorvik_encoder_present "), std::string::npos) << text;
        }
        const bool answered = c.present != nullptr && std::string(c.present) == "1";
        EXPECT_EQ(text.find("\nnorvik_encoder_last_answer_timestamp_seconds 1") != std::string::npos, answered) << text;
        EXPECT_TRUE(has(text, "norvik_encoder_missed_replies_total " + std::to_string(c.missed))) << text;
        EXPECT_TRUE(has(text, "norvik_card_login_refusals_total " + std::to_string(c.loginRefused))) << text;
        EXPECT_EQ(metrics.lastLook().has_value(), c.present != nullptr);
    }
}

TEST(AgentMetrics, ALookFollowsTheEncoderBothWays) {
    Metrics metrics("1.2.0");
    metrics.encoderLooked(json{{"outcome", "no-wristband"}, {"cause", {{"code", NORVIK_CAUSE_REFUSED}}}});
    EXPECT_TRUE(has(metrics.text(), "norvik_encoder_present 1"));
    metrics.encoderLooked(json{{"outcome", "no-encoder"}, {"cause", {{"code", NORVIK_CAUSE_NO_ENCODER}}}});
    EXPECT_TRUE(has(metrics.text(), "norvik_encoder_present 0"));
    // The time of the last answer stays when the encoder goes.
    EXPECT_NE(metrics.text().find("\nnorvik_encoder_last_answer_timestamp_seconds 1"), std::string::npos);
}

TEST(AgentMetricsFile, TheFileIsReplacedWholeOrNotAtAll) {
    norvik::test::TempDir dir;
    const std::filesystem::path folder = dir.path();
    const std::filesystem::path path = folder / "norvik-agent.prom";
    std::string error;
    ASSERT_TRUE(norvik::agent::replaceFile(path, "a 1\n", error)) << error;
    ASSERT_TRUE(norvik::agent::replaceFile(path, "a 2\n", error)) << error;
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "a 2\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "norvik-agent.prom.new"));

    ::chmod(dir.path().c_str(), 0500);
    const bool asRoot = ::geteuid() == 0;
    EXPECT_EQ(norvik::agent::replaceFile(path, "a 3\n", error), asRoot) << error;
    ::chmod(dir.path().c_str(), 0700);
    if (!asRoot) {
        EXPECT_NE(error.find("norvik-agent.prom"), std::string::npos) << error;
    }
    EXPECT_FALSE(norvik::agent::replaceFile(folder / "no" / "such.prom", "a 4\n", error));
    EXPECT_NE(error.find("such.prom"), std::string::npos) << error;
}

// A reader beside the writer (node_exporter at a scrape) only ever sees
// one whole text, never a mix or a part.
TEST(AgentMetricsFile, AReaderNeverSeesHalfAFile) {
    norvik::test::TempDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path()) / "norvik-agent.prom";
    const std::string texts[] = {std::string(1 << 20, 'a') + "\n", std::string(1 << 19, 'b') + "\n"};
    std::string error;
    ASSERT_TRUE(norvik::agent::replaceFile(path, texts[0], error)) << error;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::string failure;
        for (int i = 0; i < 200; ++i) norvik::agent::replaceFile(path, texts[i % 2], failure);
        writing = false;
    });
    int reads = 0;
    int torn = 0;
    while (writing) {
        std::ifstream file(path, std::ios::binary);
        const std::string got{std::istreambuf_iterator<char>(file), {}};
        ++reads;
        if (got != texts[0] && got != texts[1]) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
}

}  // namespace
