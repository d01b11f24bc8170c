/*
 * Counts what replies tell and writes the counts out as text on request. outcomeOf() and causeOf()
 * take the library's verdict from a reply's JSON, and encoderSeen() turns it into answered,
 * missing or no news. jobAnswered() and encoderLooked() pass replies that concern the encoder to
 * noteEncoder(), which updates presence, missed replies and login refusals. The public methods
 * lock mutex_ themselves; noteEncoder() relies on its caller's lock.
 */
#include "metrics.h"

#include <cstdio>
#include <utility>

#include "NorvikReader.h"
#include "norvik/desk/outcome.h"

namespace norvik::agent {
namespace {

using nlohmann::json;

using norvik::desk::Outcome;

// The refusals a site alerts on are always shown, also at 0.
constexpr std::array<const char*, 3> kKnownRefusals{"host", "origin", "token"};

// The library's outcome of a reply, by its word; a reply without a word of
// the library's (the agent failed on the job) is the caller's own failure.
Outcome outcomeOf(const json& reply) {
    return reply.is_object() ? static_cast<Outcome>(norvik::desk::exitStatus(reply)) : Outcome::Failed;
}

// Gives NORVIK_CAUSE_NONE when the cause is absent, is not an object or carries no integer code,
// so callers can compare codes without checking the JSON first.
std::int32_t causeOf(const json& reply) {
    if (!reply.is_object()) return NORVIK_CAUSE_NONE;
    const auto cause = reply.find("cause");
    if (cause == reply.end() || !cause->is_object()) return NORVIK_CAUSE_NONE;
    const auto code = cause->find("code");
    return code != cause->end() && code->is_number_integer() ? code->get<std::int32_t>() : NORVIK_CAUSE_NONE;
}

// What an outcome says of the encoder.
enum class Seen { Answered, Missing, Nothing };

Seen encoderSeen(const json& reply) {
    switch (outcomeOf(reply)) {
        case Outcome::NoEncoder: return Seen::Missing;
        case Outcome::Link:
            // The wristband refused the login: the encoder passed its answer on.
            if (causeOf(reply) == NORVIK_CAUSE_LOGIN_REFUSED) return Seen::Answered;
            // Without a code nothing was sent.
            if (causeOf(reply) == NORVIK_CAUSE_NO_LOGIN_CODE) return Seen::Nothing;
            return Seen::Missing;
        // Nothing reached the encoder, or the PC's own check failed.
        case Outcome::Failed:
        case Outcome::BadArgument:
        case Outcome::BadData:
        case Outcome::CheckByte: return Seen::Nothing;
        // An outcome not named above lands here, so a new one that says nothing of the encoder
        // needs its own case.
        default: return Seen::Answered;  // done, or the encoder's own refusal
    }
}

std::string escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c == '\n' ? 'n' : c;
    }
    return out;
}

// Seventeen significant digits let a double be read back exactly; the longest such text, 24
// characters with sign and exponent, fits the buffer.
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

// The help text goes out unescaped, so it must hold no line break or backslash. The family's
// samples must follow before the next family begins.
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

// The caller holds mutex_, which is not recursive, so this must not lock it again. A missed reply
// is counted by its cause alone, whatever the outcome.
void Metrics::noteEncoder(const json& reply) {
    if (causeOf(reply) == NORVIK_CAUSE_NO_REPLY) ++missedReplies_;
    // A login refused with "no wristband" is read as no wristband, not as a code that does not fit.
    if (causeOf(reply) == NORVIK_CAUSE_LOGIN_REFUSED && outcomeOf(reply) == Outcome::Link) ++loginRefusals_;
    switch (encoderSeen(reply)) {
        case Seen::Answered:
            present_ = true;
            lastAnswer_ = Clock::now();
            break;
        case Seen::Missing: present_ = false; break;
        // Returns before lastLook_ is set: a job stopped by a bad argument leaves presence as it
        // was and does not pass for a fresh look.
        case Seen::Nothing: return;
    }
    lastLook_ = Steady::now();
}

void Metrics::jobAnswered(std::string_view job, const json& reply, std::chrono::duration<double> took,
                          bool touchedEncoder) {
    const std::lock_guard lock(mutex_);
    // A new job name adds entries here and in durations_ that are never removed, so callers must
    // pass names from a bounded set.
    ++jobs_[{std::string(job), std::string(norvik::desk::outcomeName(outcomeOf(reply)))}];
    Durations& durations = durations_[std::string(job)];
    ++durations.count;
    durations.sum += took.count();
    // Only the first bound that fits is counted: 0.03 s passes over 0.005, 0.01 and 0.025 and
    // lands in the 0.05 bucket. A job over 10 s lands in none and shows only in count and sum.
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
        if (took.count() <= kDurationBuckets[i]) {
            ++durations.buckets[i];
            break;
        }
    }
    if (touchedEncoder) noteEncoder(reply);
}

void Metrics::encoderLooked(const json& look) {
    const std::lock_guard lock(mutex_);
    noteEncoder(look);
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

// Empty until a reply first shows the encoder answering or missing; replies that say nothing of it
// do not move the time.
std::optional<Metrics::Steady::time_point> Metrics::lastLook() const {
    const std::lock_guard lock(mutex_);
    return lastLook_;
}

// The lock is held until the text is complete, so its figures belong to one moment; calls that
// count wait meanwhile.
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
        // The format wants each bucket to include the smaller ones, so the stored counts are
        // summed on the way up. Two jobs of 0.03 s and one of 12 s give 0 up to 0.025, then 2 from
        // 0.05 to 10.
        std::uint64_t cumulated = 0;
        for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
            cumulated += durations.buckets[i];
            sample(out, "norvik_agent_job_duration_seconds_bucket",
                   label("desk_job", job) + ',' + label("le", bound(kDurationBuckets[i])), std::to_string(cumulated));
        }
        // Taken from count, since jobs over the last bound are in no stored bucket; in the example
        // above this line says 3.
        sample(out, "norvik_agent_job_duration_seconds_bucket", label("desk_job", job) + ',' + label("le", "+Inf"),
               std::to_string(durations.count));
        sample(out, "norvik_agent_job_duration_seconds_sum", label("desk_job", job), number(durations.sum));
        sample(out, "norvik_agent_job_duration_seconds_count", label("desk_job", job), std::to_string(durations.count));
    }

    family(out, "norvik_encoder_present", "gauge",
           "1 while the encoder answers, 0 while it is missing or silent, as the agent last looked.");
    // Until a reply first tells of the encoder, the family has its heading but no sample, since a
    // 0 would claim that it is missing.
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

}  // namespace norvik::agent
