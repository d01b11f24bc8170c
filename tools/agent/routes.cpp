// What each request to the agent gets: the health answer and the client's
// files without token, the metrics with the token alone, preflights, the
// event stream, the version, and the desk's jobs on the JobRunner; every
// other request a refusal that says why.
#include <boost/beast/websocket/rfc6455.hpp>

#include <utility>

#include "client_files.h"
#include "event_stream.h"
#include "http_connection.h"
#include "request_log.h"
#include "version.h"

namespace norvik::agent {

namespace websocket = boost::beast::websocket;
using nlohmann::json;

namespace {

constexpr std::string_view kVersionJob = "version";
constexpr std::string_view kEventsJob = "events";
constexpr std::string_view kHealthJob = "health";
constexpr std::string_view kMetricsJob = "metrics";
constexpr std::string_view kUnknownJob = "(unknown)";
// Prometheus' text format.
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
constexpr long long kBadArgumentResult = -1;
constexpr std::string_view kClientCacheControl = "public, max-age=3600";

}  // namespace

// Cuts the query off: "/v1/read?x=1" gives "/v1/read". Without a question mark find() returns npos
// and substr takes the whole target. The result borrows the target's characters, so it lives no
// longer than they do.
std::string_view targetPath(std::string_view target) { return target.substr(0, target.find('?')); }

// Empty for a path outside kApiPrefix and also for the bare prefix; handle() answers both with the
// "path" refusal. A path shorter than the prefix just compares unequal, as substr clips the
// length.
std::string_view jobName(std::string_view path) {
    if (path.substr(0, kApiPrefix.size()) != kApiPrefix) return {};
    return path.substr(kApiPrefix.size());
}

json versionReply() {
    return json{{"result", 0}, {"ok", true}, {"message", std::string(kAgentName) + " " + kAgentVersion},
                {"agent", kAgentName}, {"version", kAgentVersion}};
}

json healthReply() {
    return json{{"ok", true}, {"status", "running"}, {"message", "agent running"}, {"agent", kAgentName},
                {"version", kAgentVersion}};
}

// Only names the agent knows reach the log: a path may carry anything,
// the token included.
void HttpConnection::nameJob(std::string_view path) {
    // A copy, since the view points into request_. The raw name in job_ decides the routing and
    // goes to the metrics; loggedJob_ is what a log line shows.
    job_ = std::string(jobName(path));
    const bool known = job_ == kVersionJob || job_ == kEventsJob || job_ == kHealthJob || job_ == kMetricsJob ||
                       clientFile(job_) || shared_->jobs.knows(job_);
    loggedJob_ = known ? job_ : std::string(kUnknownJob);
}

// Decides by order: each branch answers and returns, so a branch placed higher skips the checks
// below it. The public answers come before the token check, upgrades and preflights bring checks
// of their own, and a job runs only after token, path, name and method have passed.
void HttpConnection::handle() {
    nameJob(targetPath(view(request_.target())));
    if (request_.method() == http::verb::get && (job_ == kHealthJob || clientFile(job_))) {
        servePublic();
        return;
    }
    // Before the checks that judge the origin, so that an edit of the origins file counts from
    // this request on.
    shared_->refreshOrigins();
    if (websocket::is_upgrade(request_)) {
        upgrade();
        return;
    }
    // Browsers send a preflight without the Authorization header, so it has to be answered before
    // the token is asked for.
    if (request_.method() == http::verb::options) {
        preflight();
        return;
    }
    // Ahead of the common check, because serveMetrics() checks the token without asking for an
    // origin.
    if (job_ == kMetricsJob) {
        serveMetrics();
        return;
    }
    // Judged before the path and the job name, so a caller without the token gets the same refusal
    // whatever it asks for.
    if (const Refusal refusal = shared_->policy.check(access(bearerToken(view(request_[http::field::authorization]))));
        refusal != Refusal::None) {
        refuse(refusal);
        return;
    }
    if (job_.empty()) {
        reply(http::status::not_found, refusalBody("path", "The agent answers under /v1/ only."));
        return;
    }
    // Answered ahead of the method check and without the JobRunner, so it takes GET as well as
    // POST and does not wait behind queued jobs.
    if (job_ == kVersionJob) {
        reply(http::status::ok, versionReply());
        return;
    }
    if (!shared_->jobs.knows(job_)) {
        reply(http::status::not_found, refusalBody("job", "There is no job \"" + loggable(job_, 40) + "\"."));
        return;
    }
    if (request_.method() != http::verb::post) {
        reply(http::status::method_not_allowed, refusalBody("method", "Jobs are asked for with POST."));
        return;
    }
    runJob();
}

// The health answer and the client's files: no token or origin needed,
// but the Host must still name the loopback interface.
void HttpConnection::servePublic() {
    if (const Refusal refusal = shared_->policy.checkHost(access({})); refusal != Refusal::None) {
        refuse(refusal);
        return;
    }
    if (job_ == kHealthJob) {
        Response response{http::status::ok, request_.version()};
        response.set(http::field::content_type, "application/json; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        response.body() = dumpJson(healthReply());
        send(std::move(response), json{});
        return;
    }
    // Has a value here: handle() comes this way only for the health job or a name that
    // clientFile() knows.
    const ClientFile file = *clientFile(job_);
    const bool unchanged = view(request_[http::field::if_none_match]) == file.etag;
    Response response{unchanged ? http::status::not_modified : http::status::ok, request_.version()};
    response.set(http::field::content_type, file.contentType);
    response.set(http::field::cache_control, kClientCacheControl);
    response.set(http::field::etag, file.etag);
    // A module script of any page may load it; it holds nothing secret.
    response.set(http::field::access_control_allow_origin, "*");
    if (!unchanged) response.body() = std::string(file.content);
    send(std::move(response), json{});
}

// For monitoring tools on this computer: the token, but no origin, as
// they are no web pages. No CORS headers, so no page reads them.
void HttpConnection::serveMetrics() {
    const Refusal refusal = shared_->policy.checkWithoutOrigin(access(bearerToken(view(request_[http::field::authorization]))));
    if (refusal != Refusal::None) {
        refuse(refusal);
        return;
    }
    if (request_.method() != http::verb::get) {
        reply(http::status::method_not_allowed, refusalBody("method", "The metrics are asked for with GET."));
        return;
    }
    Response response{http::status::ok, request_.version()};
    response.set(http::field::content_type, kMetricsContentType);
    response.set(http::field::cache_control, "no-store");
    response.body() = shared_->metrics.text();
    send(std::move(response), json{});
}

void HttpConnection::preflight() {
    const Refusal refusal = shared_->policy.checkOrigin(access({}));
    if (refusal != Refusal::None) {
        refuse(refusal);
        return;
    }
    Response response{http::status::no_content, request_.version()};
    for (const auto& [name, value] :
         preflightHeaders(origin(), view(request_["Access-Control-Request-Private-Network"]))) {
        response.set(name, value);
    }
    send(std::move(response), json{});
}

// A page's WebSocket cannot set an Authorization header, so the token comes among the offered
// protocols and protocolToken() picks it out. The token is judged first, the path and the protocol
// name only after it.
void HttpConnection::upgrade() {
    const std::string_view protocols = view(request_[http::field::sec_websocket_protocol]);
    if (const Refusal refusal = shared_->policy.check(access(protocolToken(protocols))); refusal != Refusal::None) {
        refuseEvents(refusal, offersProtocol(protocols, kEventsProtocol));
        return;
    }
    if (job_ != kEventsJob || !offersProtocol(protocols, kEventsProtocol)) {
        reply(http::status::not_found, refusalBody("path", "Events are served at /v1/events with the protocol norvik-events."));
        return;
    }
    log(101, json{});
    // The slot goes along with the socket, so the connection stays counted once: with 5 open, it
    // is 5 before and after.
    openEventStream(stream_.release_socket(), shared_, std::move(slot_), request_);
}

void HttpConnection::refuseEvents(Refusal refusal, bool offeredEvents) {
    const RefusalText& text = describe(refusal);
    const std::uint16_t code = closeCode(refusal);
    // The close code stands in the log where an HTTP status would.
    log(code, refusalBody(text.error, text.message));
    refuseEventStream(stream_.release_socket(), shared_, std::move(slot_), request_, code,
                      std::string(text.error) + ": " + text.message, offeredEvents);
}

void HttpConnection::runJob() {
    // An empty body counts as {}. With exceptions off, parse() gives a discarded value for broken
    // text, which is no object, so "{" and "[1]" both end in the 400 below.
    json params = request_.body().empty() ? json::object() : json::parse(request_.body(), nullptr, false);
    if (!params.is_object()) {
        reply(http::status::bad_request, refusalBody("json", "The request body is not a JSON object."));
        return;
    }
    JobTable& jobs = shared_->jobs;
    auto done = [self = shared_from_this()](JobRunner::End end, json reply) { self->answerJob(end, reply); };
    // The job gets its own copies of name and parameters and touches no member of the connection.
    // The connection stays alive through done, and no further request is read until the answer is
    // written, so job_ and started_ still belong to this job in answerJob().
    const bool queued = shared_->runner.submit(
        [&jobs, job = job_, params = std::move(params)] { return jobs.run(job, params); }, std::move(done),
        stream_.get_executor());
    if (!queued) {
        reply(http::status::service_unavailable, refusalBody("busy", "Too many requests are waiting; try again."));
    }
}

// The job's outcome is counted in the metrics beside its answer.
void HttpConnection::answerJob(JobRunner::End end, const json& answer) {
    switch (end) {
        case JobRunner::End::Ran: {
            // Result -1: an argument did not check, nothing reached the encoder.
            const bool badArgument = resultOf(answer) == std::optional<long long>(kBadArgumentResult);
            shared_->metrics.jobAnswered(job_, answer, Clock::now() - started_, shared_->jobs.touchesEncoder(job_));
            // Only -1 turns into a 400. Any other answer, even one with "ok" false, goes out as
            // 200 with the result inside.
            reply(badArgument ? http::status::bad_request : http::status::ok, answer);
            return;
        }
        case JobRunner::End::Late:
            reply(http::status::service_unavailable,
                  refusalBody("busy", "The encoder was busy with other requests for longer than 2.5 s; nothing was "
                                      "sent. Try again."));
            return;
        case JobRunner::End::Stopping:
            reply(http::status::service_unavailable,
                  refusalBody("stopping", "The agent is stopping; the job may not have reached the encoder. Read "
                                          "the wristband again once the agent runs."));
            return;
        case JobRunner::End::Failed:
            // The reply is logged before reply() returns, and log() prefers failure_ as the cause.
            // So it is set before the reply and cleared after it; otherwise the next request on
            // this connection would be logged with this cause.
            failure_ = loggableSentence(answer.value("reason", std::string()));
            shared_->metrics.jobAnswered(job_, json(), Clock::now() - started_, false);
            reply(http::status::internal_server_error,
                  refusalBody(kInternalError, "The agent failed on this job (" + failure_ +
                                              "); read the wristband again to see where it stands. If it repeats, "
                                              "send the agent's log to support."));
            failure_.clear();
            return;
    }
}

}  // namespace norvik::agent
