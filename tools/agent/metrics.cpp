#include "metrics.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

namespace norvik::agent {
namespace {

using nlohmann::json;

// The refusals a site alerts on are always shown, also at 0.
constexpr std::array<const char*, 3> kKnownRefusals{"host", "origin", "token"};

// What says that the encoder answered: the job was done, or the encoder
// refused it with a status of its own (the exchange itself went through).
bool encoderAnswered(const json& reply) {
    const std::string cause = reply.value(json::json_pointer("/cause/name"), std::string());
    return cause == "none" || cause == "refused" || cause == "login-refused";
}

// The encoder is missing or does not answer.
bool encoderAbsent(const json& reply) {
    const std::string outcome = reply.value("outcome", std::string());
    return outcome == "no-encoder" || outcome == "link";
}

std::string escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c == '\n' ? 'n' : c;
    }
    return out;
}

std::string number(double value, const char* format = "%.17g") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A bucket's bound as written: 0.005, not its nearest double in full.
std::string bound(double value) { return number(value, "%g"); }

std::string seconds(Metrics::Clock::time_point when) {
    return number(std::chrono::duration<double>(when.time_since_epoch()).count());
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value) {
    out += name;
    if (!labels.empty()) out += '{' + labels + '}';
    out += ' ' + value + '\n';
}

std::string label(const char* key, std::string_view value) { return std::string(key) + "=\"" + escaped(value) + '"'; }

}  // namespace

Metrics::Metrics(std::string version) : version_(std::move(version)) {
    for (const char* reason : kKnownRefusals) refusals_[reason] = 0;
}

void Metrics::noteEncoder(const json& reply, Clock::time_point now) {
    const std::string cause = reply.value(json::json_pointer("/cause/name"), std::string());
    if (cause == "no-reply") ++missedReplies_;
    if (cause == "login-refused") ++loginRefusals_;
    if (encoderAnswered(reply)) {
        present_ = true;
        lastAnswer_ = now;
    } else if (encoderAbsent(reply)) {
        present_ = false;
    }
    lastLook_ = now;
}

void Metrics::jobAnswered(std::string_view job, const json& reply, std::chrono::duration<double> took) {
    const std::lock_guard lock(mutex_);
    ++jobs_[{std::string(job), reply.value("outcome", std::string("failed"))}];
    Durations& durations = durations_[std::string(job)];
    ++durations.count;
    durations.sum += took.count();
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
        if (took.count() <= kDurationBuckets[i]) {
            ++durations.buckets[i];
            break;
        }
    }
    noteEncoder(reply, Clock::now());
}

void Metrics::encoderLooked(const json& reply) {
    const std::lock_guard lock(mutex_);
    noteEncoder(reply, Clock::now());
}

void Metrics::refused(std::string_view reason) {
    const std::lock_guard lock(mutex_);
    ++refusals_[std::string(reason)];
}

void Metrics::connectionOpened() {
    const std::lock_guard lock(mutex_);
    ++connections_;
}

void Metrics::connectionClosed() {
    const std::lock_guard lock(mutex_);
    if (connections_ > 0) --connections_;
}

std::optional<Metrics::Clock::time_point> Metrics::lastLook() const {
    const std::lock_guard lock(mutex_);
    return lastLook_;
}

std::string Metrics::text() const {
    const std::lock_guard lock(mutex_);
    std::string out;
    family(out, "norvik_agent_info", "gauge", "The agent's version, as a label.");
    sample(out, "norvik_agent_info", label("version", version_), "1");

    family(out, "norvik_agent_jobs_total", "counter", "Jobs answered, by job and outcome.");
    for (const auto& [key, count] : jobs_)
        sample(out, "norvik_agent_jobs_total", label("desk_job", key.first) + ',' + label("outcome", key.second),
               std::to_string(count));

    family(out, "norvik_agent_job_duration_seconds", "histogram", "How long jobs took, from their request to their answer.");
    for (const auto& [job, durations] : durations_) {
        std::uint64_t cumulated = 0;
        for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
            cumulated += durations.buckets[i];
            sample(out, "norvik_agent_job_duration_seconds_bucket",
                   label("desk_job", job) + ',' + label("le", bound(kDurationBuckets[i])), std::to_string(cumulated));
        }
        sample(out, "norvik_agent_job_duration_seconds_bucket", label("desk_job", job) + ',' + label("le", "+Inf"),
               std::to_string(durations.count));
        sample(out, "norvik_agent_job_duration_seconds_sum", label("desk_job", job), number(durations.sum));
        sample(out, "norvik_agent_job_duration_seconds_count", label("desk_job", job), std::to_string(durations.count));
    }

    family(out, "norvik_encoder_present", "gauge",
           "1 while the encoder answers, 0 while it is missing or silent, as the agent last looked.");
    if (present_) sample(out, "norvik_encoder_present", "", *present_ ? "1" : "0");

    family(out, "norvik_encoder_last_answer_timestamp_seconds", "gauge",
           "When the encoder last answered an exchange, in seconds since 1970.");
    if (lastAnswer_) sample(out, "norvik_encoder_last_answer_timestamp_seconds", "", seconds(*lastAnswer_));

    family(out, "norvik_encoder_missed_replies_total", "counter",
           "Jobs and looks that ended with an exchange the encoder did not answer in time.");
    sample(out, "norvik_encoder_missed_replies_total", "", std::to_string(missedReplies_));

    family(out, "norvik_card_login_refusals_total", "counter",
           "Jobs whose card login the wristband refused (a card-login code that does not fit).");
    sample(out, "norvik_card_login_refusals_total", "", std::to_string(loginRefusals_));

    family(out, "norvik_agent_refusals_total", "counter", "Requests refused before any job ran, by reason.");
    for (const auto& [reason, count] : refusals_)
        sample(out, "norvik_agent_refusals_total", label("reason", reason), std::to_string(count));

    family(out, "norvik_agent_open_connections", "gauge", "Connections open to the agent now.");
    sample(out, "norvik_agent_open_connections", "", std::to_string(connections_));
    return out;
}

bool writeMetricsFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            error = "cannot write " + temporary.string();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        error = "cannot replace " + path.string() + ": " + renamed.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace norvik::agent
