// What the agent counts for a monitoring engine, in Prometheus' text format
// (GET /v1/metrics, and --metrics-file for node_exporter's textfile
// collector): the jobs by job and outcome and how long they took, whether
// the encoder answers, missed replies and card-login refusals, when the
// encoder last answered, requests refused by reason, the connections open
// and the agent's version.
//
// No label takes its value from outside the agent's own vocabularies: a
// job the job table knows (label desk_job: "job" is the scrape's own label
// in Prometheus), the library's outcome word of the desk's result, a
// refusal's word. Never a wristband number, a token, an origin or a path.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvik::agent {

class Metrics {
public:
    using Clock = std::chrono::system_clock;
    using Steady = std::chrono::steady_clock;

    explicit Metrics(std::string version);

    // A job was answered with the desk's result object `reply` after `took`
    // (counted by the library's outcome word in it; a reply without one, as
    // a job the agent failed on, counts as "failed"). `touchedEncoder`: the
    // job talks to the encoder, so its outcome also says whether it answered.
    void jobAnswered(std::string_view job, const nlohmann::json& reply, std::chrono::duration<double> took,
                     bool touchedEncoder);
    // A look at the encoder that is no page's job (a step of the watch):
    // `look` holds the library's "outcome" and "cause" as a job's reply.
    void encoderLooked(const nlohmann::json& look);
    // A request refused before any job ran; `reason` is the refusal's word
    // ("origin", "token", "host", ...).
    void refused(std::string_view reason);
    void connectionOpened();
    void connectionClosed();

    // When anything last talked to the encoder, for a caller that looks
    // again when nothing did for a while.
    std::optional<Steady::time_point> lastLook() const;

    // The text of every metric, Prometheus' text format 0.0.4.
    std::string text() const;

    // Upper bounds of the job duration buckets, seconds: one exchange takes
    // milliseconds, a missed one 2 s, a job at most a few.
    static constexpr std::array<double, 11> kDurationBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                            0.5,   1,    2.5,   5,    10};

private:
    struct Durations {
        std::array<std::uint64_t, kDurationBuckets.size()> buckets{};  // not cumulated
        std::uint64_t count = 0;
        double sum = 0;
    };

    void noteEncoder(const nlohmann::json& reply);

    mutable std::mutex mutex_;
    std::string version_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> jobs_;  // (job, outcome) -> count
    std::map<std::string, Durations> durations_;
    std::map<std::string, std::uint64_t> refusals_;
    std::uint64_t missedReplies_ = 0;
    std::uint64_t loginRefusals_ = 0;
    std::optional<bool> present_;
    std::optional<Clock::time_point> lastAnswer_;
    std::optional<Steady::time_point> lastLook_;
    std::int64_t connections_ = 0;
};

}  // namespace norvik::agent
