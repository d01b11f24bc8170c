/*
 * Runs a loopback HTTP and WebSocket server that hands JSON jobs to a JobRunner and pushes encoder
 * events to listening pages. listen() opens the acceptors; an accepted socket becomes an
 * HttpConnection that reads one request, answers it and only then reads the next, or passes its
 * socket and slot on to an event stream. Common state lies in Shared, which connections and
 * pending handlers keep alive, so it can outlast Server. stop() sets the stopped flag first and
 * then closes, cancels and drops, because handlers that wake up from that look at the flag.
 */
#include "server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <list>
#include <optional>
#include <utility>

#include "client_files.h"
#include "platform/sockets.h"
#include "request_log.h"
#include "version.h"

namespace norvik::agent {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::string_view kVersionJob = "version";
constexpr std::string_view kEventsJob = "events";
constexpr std::string_view kHealthJob = "health";
constexpr std::string_view kMetricsJob = "metrics";
// The refusal word of a job the agent failed on: counted as the job's, not as a refusal.
constexpr const char* kInternalError = "internal";
// Prometheus' text format.
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// How often the agent asks whether the encoder went unseen for too long:
// every second, or as often as the age asked for, but never in a spin.
constexpr std::chrono::milliseconds kPresenceCheckMost{1000};
constexpr std::chrono::milliseconds kPresenceCheckLeast{10};
constexpr std::string_view kUnknownJob = "(unknown)";
constexpr std::chrono::milliseconds kWatchInterval{400};
// Bounds the whole drain: drainAndClose() sets it once and drainNext() does not renew it, so a
// client that keeps sending is cut off after 2 s all the same.
constexpr std::chrono::seconds kDrainTime{2};
// A refused event stream is closed within this, or dropped.
constexpr std::chrono::seconds kRefusalCloseTime{2};
constexpr long long kBadArgumentResult = -1;
// A page that does not read its events is dropped rather than buffered for.
constexpr std::size_t kMaxQueuedEvents = 64;
// Accept failures (out of descriptors): wait this long, or until a
// connection closes, before accepting again.
constexpr std::chrono::milliseconds kAcceptBackoff{250};
constexpr std::size_t kMaxLoggedOrigin = 100;
constexpr std::string_view kClientCacheControl = "public, max-age=3600";

// Close codes of a refused event stream, so that a page can tell a refusal
// from an agent that is not running (1006).
constexpr std::uint16_t kCloseToken = 4401;
// The WebSocket standard leaves close codes 4000 to 4999 to applications. Refusals over the token
// use kCloseToken, the rest this one.
constexpr std::uint16_t kCloseForbidden = 4403;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Clock = std::chrono::steady_clock;

// No copy is made: the result is valid only as long as the field it came from, so it must not
// outlive the request.
std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

json refusalBody(const char* error, const std::string& message) {
    return json{{"ok", false}, {"error", error}, {"message", message}};
}

// Text that is not valid UTF-8 gets replacement characters; the library's default would throw
// instead and leave the request without a reply.
std::string dumpJson(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

// Nothing unless "result" is an integer: {"result":0} gives 0, {"result":"0"} gives std::nullopt.
// find() on a null value gives end(), so the null body of a plain answer passes too.
std::optional<long long> resultOf(const json& reply) {
    const auto found = reply.find("result");
    if (found == reply.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long long>();
}

// Why a job failed, in words, when the reply says it.
std::string causeOf(const json& reply) {
    // A reply without "ok" counts as a success and so has no cause.
    // {"ok":false,"cause":{"text":"no answer"}} gives "no answer"; a cause of another shape gives
    // an empty text.
    if (!reply.is_object() || reply.value("ok", true)) return {};
    const auto cause = reply.find("cause");
    if (cause == reply.end() || !cause->is_object()) return {};
    const auto text = cause->find("text");
    return text != cause->end() && text->is_string() ? text->get<std::string>() : std::string();
}

// The headers that decide access; Host and Origin are judged only when they
// come once (Beast's lookup would take the first of several).
RequestAccess accessOf(const Request& request, std::string_view presentedToken) {
    // The views point into the request, so the result serves for a check and must not be kept
    // beyond it.
    RequestAccess access{view(request[http::field::host]), view(request[http::field::origin]), presentedToken};
    access.repeatedHost = request.count(http::field::host) > 1;
    access.repeatedOrigin = request.count(http::field::origin) > 1;
    return access;
}

// A long origin is replaced, not cut, since a cut one would read like a different origin: 100
// characters are still logged, 101 give "(too-long)".
std::string loggedOrigin(std::string_view origin) {
    if (origin.size() > kMaxLoggedOrigin) return "(too-long)";
    return loggable(origin, kMaxLoggedOrigin);
}

class EventStream;

}  // namespace

std::string_view targetPath(std::string_view target) { return target.substr(0, target.find('?')); }

// An empty name means a path outside the prefix or nothing after it; handle() refuses both alike.
std::string_view jobName(std::string_view path) {
    if (path.substr(0, kApiPrefix.size()) != kApiPrefix) return {};
    return path.substr(kApiPrefix.size());
}

// A connection that may be closed to make room: it holds no request in
// progress (it waits for one, drains a refused one, or closes a refused
// event stream).
class Droppable {
public:
    virtual ~Droppable() = default;
    // Closes at once and gives the slot back.
    virtual void drop() = 0;
    // Where this connection stands in Shared::droppable; empty while it is not listed. Iterators
    // of a std::list stay valid when other entries go, so unmarkDroppable() can erase the entry
    // without a search.
    std::optional<std::list<std::weak_ptr<Droppable>>::iterator> dropMark;
};

// What every connection shares; lives as long as the last one.
struct Server::Shared : std::enable_shared_from_this<Server::Shared> {
    // The policy begins with no origins and port 0: the Server constructor loads the list and
    // listen() sets the port. The io_context and the JobTable are held by reference and must
    // outlive the last connection, not only Server.
    Shared(net::io_context& context, std::string token, const std::filesystem::path& originsPath, JobTable& jobTable,
           ServerLimits serverLimits)
        : io(context), policy(OriginList{}, std::move(token), 0), originsFile(originsPath), jobs(jobTable),
          limits(serverLimits), metrics(kAgentVersion), acceptRetry(context), summaryTimer(context),
          watchTimer(context), presenceTimer(context) {}

    net::io_context& io;
    AccessPolicy policy;
    OriginsFile originsFile;
    JobTable& jobs;
    ServerLimits limits;
    Metrics metrics;
    JobRunner runner;
    // Changed by ConnectionSlot alone; onAccept() holds it against limits.maxConnections and
    // finished() waits for 0.
    std::size_t connections = 0;
    // Set once by stop() and not cleared again; accept, timer and watch handlers look at it before
    // they start new work.
    bool stopped = false;

    // Connections without a request in progress, oldest first: at the
    // connection limit the oldest is dropped for a new one.
    std::list<std::weak_ptr<Droppable>> droppable;

    std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
    // Acceptors that wait after a failed accept.
    std::vector<std::shared_ptr<tcp::acceptor>> pausedAcceptors;
    net::steady_timer acceptRetry;

    LogThrottle logThrottle;
    net::steady_timer summaryTimer;
    // True while summaryTimer waits, so that further refusals held back do not start it again.
    bool summaryDue = false;

    // The watch: runs while at least one page listens.
    std::vector<std::weak_ptr<EventStream>> listeners;
    net::steady_timer watchTimer;
    bool watchRunning = false;
    // Shared by the watch and the presence check: at most one look is queued or running at a time,
    // whichever asked for it.
    bool watchInFlight = false;
    bool watchRestart = true;  // the next step reports what lies there afresh
    json lastPlacement;        // the last "placed" event while a wristband lies there

    // Looks at the encoder for the metrics when nothing else did for a while.
    net::steady_timer presenceTimer;
    std::chrono::milliseconds presenceAge{0};

    void markDroppable(const std::shared_ptr<Droppable>& connection);
    void unmarkDroppable(Droppable& connection);
    bool dropOldest();
    void dropAll();

    void acceptNext(const std::shared_ptr<tcp::acceptor>& acceptor);
    void onAccept(const std::shared_ptr<tcp::acceptor>& acceptor, const beast::error_code& error, tcp::socket socket);
    void pauseAccepting(const std::shared_ptr<tcp::acceptor>& acceptor);
    void slotFreed();

    void refreshOrigins(bool force = false);
    void logReply(const RequestRecord& record);
    void flushLogSummary();

    void join(const std::shared_ptr<EventStream>& stream);
    void broadcast(const json& event);
    void announce(const json& event);
    bool anyListener();
    void startWatch();
    void watchTick();
    void presenceTick();
};

namespace {

// Counts a connection for as long as something holds it.
class ConnectionSlot {
public:
    explicit ConnectionSlot(std::shared_ptr<Server::Shared> shared) : shared_(std::move(shared)) {
        ++shared_->connections;
        shared_->metrics.connectionOpened();
    }
    ~ConnectionSlot() {
        // Lowered before anything that can throw, so the count holds even then. The rest is caught
        // because an exception that leaves a destructor ends the process.
        --shared_->connections;
        try {
            shared_->metrics.connectionClosed();
            shared_->slotFreed();
        } catch (const std::exception& error) {
            // The paused accept goes on when its own wait ends.
            logNote(std::string("resuming accepts: ") + error.what());
        }
    }
    // A copy would lower the count twice for one connection; a slot changes hands by moving the
    // unique_ptr instead.
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::shared_ptr<Server::Shared> shared_;
};

// The stream of a page that listens. It is not Droppable, so a new connection does not push it
// out. Its pending handlers own it, while Shared knows it by a weak pointer only: once the read
// and the write have ended, the last reference goes and the slot comes back.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    EventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot)
        : ws_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {}

    // The options go in before async_accept(), as the decorator writes into the handshake
    // response. It can name the protocol without asking, because upgrade() has checked that the
    // page offered it.
    void start(const Request& request) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, kAgentName);
            response.set(http::field::sec_websocket_protocol, std::string(kEventsProtocol));
        }));
        ws_.read_message_max(shared_->limits.maxEventMessageBytes);
        ws_.async_accept(request, beast::bind_front_handler(&EventStream::onAccept, shared_from_this()));
    }

    // The front of the queue is the message being written. A websocket stream takes one write at a
    // time, so a write is started here only when the queue was empty; after that the handler in
    // writeNext() goes on by itself.
    void send(std::shared_ptr<const std::string> message) {
        if (closing_) return;
        // With 64 queued, the next one closes the socket. The pending write and read then fail,
        // and their handlers let go of the stream.
        if (queue_.size() >= kMaxQueuedEvents) {
            beast::get_lowest_layer(ws_).close();
            return;
        }
        queue_.push_back(std::move(message));
        if (queue_.size() == 1) writeNext();
    }

    // The agent stops: close with 1001 once the message being written is out.
    void goAway() {
        if (closing_) return;
        closing_ = true;
        if (queue_.empty()) {
            closeNow();
        } else {
            // The write in progress reads from the front string, so that entry stays and the
            // others are discarded; the handler in writeNext() then calls closeNow().
            queue_.resize(1);
        }
    }

private:
    void onAccept(beast::error_code error) {
        if (error) return;
        // stop() reaches only streams that have joined. One whose handshake ends after the stop
        // has to close itself here.
        if (shared_->stopped) {
            goAway();
            return;
        }
        shared_->join(shared_from_this());
        readNext();
    }

    // Pages have nothing to say on this stream; reading keeps the pings and
    // the closing handshake going.
    void readNext() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            // What a page sends is discarded; without this the buffer would grow with each
            // message.
            self->buffer_.clear();
            self->readNext();
        });
    }

    void writeNext() {
        ws_.text(true);
        // net::buffer() does not copy the string; it stays alive as the front of queue_ until the
        // handler pops it.
        ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->queue_.pop_front();
            if (self->closing_) {
                self->closeNow();
            } else if (!self->queue_.empty()) {
                self->writeNext();
            }
        });
    }

    // Reached only with no write in progress: from goAway() with an empty queue, or from the
    // handler of the last write. The empty handler keeps the stream alive until the close has
    // ended.
    void closeNow() {
        queue_.clear();
        ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closing_ = false;
};

// An event stream asked for without the right token or origin: the upgrade
// is accepted and closed at once with a close code and reason, which a page
// can read (a refused upgrade looks like an agent that is not running).
class RefusedEventStream : public Droppable, public std::enable_shared_from_this<RefusedEventStream> {
public:
    RefusedEventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot)
        : ws_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {}
    ~RefusedEventStream() override { shared_->unmarkDroppable(*this); }
    RefusedEventStream(const RefusedEventStream&) = delete;
    RefusedEventStream& operator=(const RefusedEventStream&) = delete;

    void start(const Request& request, std::uint16_t code, std::string reason, bool offeredEvents) {
        shared_->markDroppable(shared_from_this());
        // Limits the handshake and the silence after it to 2 s each and sends no pings, so a page
        // that does not answer the close soon gives its slot back.
        ws_.set_option(websocket::stream_base::timeout{kRefusalCloseTime, kRefusalCloseTime, false});
        ws_.set_option(websocket::stream_base::decorator([offeredEvents](websocket::response_type& response) {
            response.set(http::field::server, kAgentName);
            // A browser fails a handshake that answers none of the protocols it offered.
            if (offeredEvents) response.set(http::field::sec_websocket_protocol, std::string(kEventsProtocol));
        }));
        ws_.async_accept(request, [self = shared_from_this(), code, reason = std::move(reason)](beast::error_code error) {
            if (error) return;
            // Code and reason share a control frame of at most 125 bytes: 2 for the code leave
            // 123, so error word, colon and message have to fit into that.
            websocket::close_reason why(code);
            why.reason = reason;
            self->ws_.async_close(why, [self](beast::error_code) { self->drop(); });
        });
    }

    void drop() override {
        beast::get_lowest_layer(ws_).close();
        // Given back now and not at destruction: handlers may hold this object a while yet, but
        // onAccept() counts on the room at once.
        slot_.reset();
    }

private:
    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
};

// Takes one request at a time: onRead() leads to handle(), whose answer ends in send(), and only
// the write's handler calls readNext() again. The members about the current request therefore stay
// as they are until it is answered, also while its job runs. Pending handlers own the object.
class HttpConnection : public Droppable, public std::enable_shared_from_this<HttpConnection> {
public:
    // slot_ is built from the member shared_, not from the parameter, which has been moved from;
    // this needs shared_ to be declared before slot_.
    HttpConnection(tcp::socket socket, std::shared_ptr<Server::Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)), slot_(std::make_unique<ConnectionSlot>(shared_)) {}
    ~HttpConnection() override { shared_->unmarkDroppable(*this); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start() { readNext(); }

    // Closing cancels a pending read, whose handler finds no slot and ends the connection.
    void drop() override {
        close();
        slot_.reset();
    }

private:
    void readNext() {
        // A parser serves one message, so each request gets a new one. buffer_ stays, as it can
        // already hold the beginning of the next request.
        parser_.emplace();
        parser_->body_limit(shared_->limits.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.maxHeaderBytes));
        stream_.expires_after(firstRequest_ ? shared_->limits.firstRequestTimeout : shared_->limits.idleTimeout);
        // Droppable until the request has been read completely; onRead() takes the mark away.
        shared_->markDroppable(shared_from_this());
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpConnection::onRead, shared_from_this()));
    }

    void onRead(beast::error_code error, std::size_t) {
        // Before everything else: from here an answer is being made, and a drop would cut it off.
        shared_->unmarkDroppable(*this);
        // Taken after the read, so the logged duration leaves out how long the client was idle or
        // took to send.
        started_ = Clock::now();
        // A request refused before its path is known must not be logged under the job of the
        // previous one.
        loggedJob_ = "-";
        if (error == http::error::body_limit) {
            refuseAndClose(http::status::payload_too_large, "size", "The request body is larger than the agent accepts.");
            return;
        }
        if (error == http::error::header_limit) {
            refuseAndClose(http::status::request_header_fields_too_large, "size", "The request headers are too large.");
            return;
        }
        // The client has gone, fell silent or was dropped, so the connection closes without a
        // refusal. The missing slot catches a drop that came after the read had finished but
        // before this handler ran.
        if (error == http::error::end_of_stream || error == beast::error::timeout || error == net::error::eof ||
            error == net::error::operation_aborted || error == net::error::connection_reset || !slot_) {
            close();
            return;
        }
        if (error) {
            refuseAndClose(http::status::bad_request, "request", "The request is not well-formed HTTP.");
            return;
        }
        firstRequest_ = false;
        request_ = parser_->release();
        handle();
    }

    RequestAccess access(std::string_view presentedToken) const { return accessOf(request_, presentedToken); }
    std::string_view origin() const { return view(request_[http::field::origin]); }
    bool originAllowed() const { return shared_->policy.checkOrigin(access({})) == Refusal::None; }

    // Only names the agent knows reach the log: a path may carry anything,
    // the token included.
    void nameJob(std::string_view path) {
        job_ = std::string(jobName(path));
        const bool known = job_ == kVersionJob || job_ == kEventsJob || job_ == kHealthJob || job_ == kMetricsJob ||
                           clientFile(job_) || shared_->jobs.knows(job_);
        loggedJob_ = known ? job_ : std::string(kUnknownJob);
    }

    // The order of the branches carries the access rules, as each one answers and returns. What
    // needs no token stands first; an upgrade, a preflight and the metrics each make their own
    // check; everything below the common check has passed it. A new branch has to be placed with
    // that in mind.
    void handle() {
        nameJob(targetPath(view(request_.target())));
        if (request_.method() == http::verb::get && (job_ == kHealthJob || clientFile(job_))) {
            servePublic();
            return;
        }
        shared_->refreshOrigins();
        // An upgrade carries its token in the protocol list and is refused with a close code, so
        // it must not reach the common check.
        if (websocket::is_upgrade(request_)) {
            upgrade();
            return;
        }
        if (request_.method() == http::verb::options) {
            preflight();
            return;
        }
        if (job_ == kMetricsJob) {
            serveMetrics();
            return;
        }
        if (const Refusal refusal = shared_->policy.check(access(bearerToken(view(request_[http::field::authorization]))));
            refusal != Refusal::None) {
            refuse(refusal);
            return;
        }
        if (job_.empty()) {
            reply(http::status::not_found, refusalBody("path", "The agent answers under /v1/ only."));
            return;
        }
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
    void servePublic() {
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
        const ClientFile file = *clientFile(job_);
        // Compared as a whole: an If-None-Match that lists several tags does not match and gets
        // the full file again with 200.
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
    void serveMetrics() {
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

    void preflight() {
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

    void upgrade() {
        const std::string_view protocols = view(request_[http::field::sec_websocket_protocol]);
        // The token comes in the protocol list here, since a page cannot add headers to a
        // WebSocket. Whether the events protocol was offered is passed on, because it decides what
        // the refused handshake may answer.
        if (const Refusal refusal = shared_->policy.check(access(protocolToken(protocols))); refusal != Refusal::None) {
            refuseEvents(refusal, offersProtocol(protocols, kEventsProtocol));
            return;
        }
        if (job_ != kEventsJob || !offersProtocol(protocols, kEventsProtocol)) {
            reply(http::status::not_found, refusalBody("path", "Events are served at /v1/events with the protocol norvik-events."));
            return;
        }
        // Logged here because the EventStream writes the answer to an upgrade, which so does not
        // pass through send().
        log(101, json{});
        // Socket and slot leave together; this object then ends with its last handler, and the
        // moved slot keeps the count unchanged.
        std::make_shared<EventStream>(stream_.release_socket(), shared_, std::move(slot_))->start(request_);
    }

    void refuseEvents(Refusal refusal, bool offeredEvents) {
        const RefusalText& text = describe(refusal);
        const bool token = refusal == Refusal::NoToken || refusal == Refusal::WrongToken;
        // A missing or wrong token gives 4401, any other refusal 4403, so the page can tell
        // whether the token is the matter.
        const std::uint16_t code = token ? kCloseToken : kCloseForbidden;
        log(code, refusalBody(text.error, text.message));
        std::make_shared<RefusedEventStream>(stream_.release_socket(), shared_, std::move(slot_))
            ->start(request_, code, std::string(text.error) + ": " + text.message, offeredEvents);
    }

    void runJob() {
        // An empty body stands for no parameters. Broken text parses to a discarded value instead
        // of throwing and fails the object test like an array or a number does.
        json params = request_.body().empty() ? json::object() : json::parse(request_.body(), nullptr, false);
        if (!params.is_object()) {
            reply(http::status::bad_request, refusalBody("json", "The request body is not a JSON object."));
            return;
        }
        JobTable& jobs = shared_->jobs;
        // Holds the connection while the job waits and runs; without it nothing else would, since
        // no read or write is pending then.
        auto done = [self = shared_from_this()](JobRunner::End end, json reply) { self->answerJob(end, reply); };
        // The work takes copies of the name and the parameters and a reference to the job table,
        // not the connection, whose members stay with its own handlers.
        const bool queued = shared_->runner.submit(
            [&jobs, job = job_, params = std::move(params)] { return jobs.run(job, params); }, std::move(done),
            stream_.get_executor());
        if (!queued) {
            reply(http::status::service_unavailable, refusalBody("busy", "Too many requests are waiting; try again."));
        }
    }

    void answerJob(JobRunner::End end, const json& answer) {
        switch (end) {
            case JobRunner::End::Ran: {
                // Result -1: an argument did not check, nothing reached the encoder.
                const bool badArgument = resultOf(answer) == std::optional<long long>(kBadArgumentResult);
                shared_->metrics.jobAnswered(job_, answer, Clock::now() - started_, shared_->jobs.touchesEncoder(job_));
                // The library's own failures stay 200: {"ok":false,"result":5} is a 200,
                // {"result":-1} a 400, with the answer as the body in both cases.
                reply(badArgument ? http::status::bad_request : http::status::ok, answer);
                return;
            }
            case JobRunner::End::Late:
                // Not passed to jobAnswered(), as the job did not run; log() counts it as a
                // refusal under "busy".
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
                // Set for the length of this reply only: log() takes it as the cause, and left
                // standing it would show up with later requests of the connection.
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

    void refuse(Refusal refusal) {
        const RefusalText& text = describe(refusal);
        reply(static_cast<http::status>(text.status), refusalBody(text.error, text.message));
    }

    void reply(http::status status, const json& body) {
        Response response{status, request_.version()};
        response.set(http::field::content_type, "application/json; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        response.body() = dumpJson(body);
        // Only an allowed origin may read the reply, refusals included.
        if (originAllowed()) {
            for (const auto& [name, value] : corsHeaders(origin())) response.set(name, value);
        }
        send(std::move(response), body);
    }

    void refuseAndClose(http::status status, const char* error, const std::string& message) {
        // Part of the request is still unread, so the start of a next one could not be found; the
        // connection has to end after this answer.
        keepAlive_ = false;
        drainBeforeClose_ = true;
        // The fields read so far say which origin may read the refusal.
        if (parser_) request_ = parser_->release();
        reply(status, refusalBody(error, message));
    }

    // reply() and the branches that build their own response both end here; the latter pass a null
    // body, which gives the log no result, error or cause.
    void send(Response response, const json& body) {
        response.set(http::field::server, kAgentName);
        // After stop() an answer also announces the close, so a connection that had a job running
        // ends with it and finished() can become true.
        response.keep_alive(keepAlive_ && request_.keep_alive() && !shared_->stopped);
        response.prepare_payload();
        log(response.result_int(), body);
        // async_write() only refers to the response, so the handler shares its ownership until the
        // write is done.
        auto shared = std::make_shared<Response>(std::move(response));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
            if (error || !shared->keep_alive()) {
                // Draining is of use only when the refusal went out; after a failed write the
                // connection closes directly.
                self->drainBeforeClose_ && !error ? self->drainAndClose() : self->close();
                return;
            }
            self->readNext();
        });
    }

    void log(unsigned status, const json& body) const {
        const std::string error = body.is_object() ? body.value("error", std::string()) : std::string();
        // The word in "error" makes a reply a refusal here. "internal" is left out, as answerJob()
        // has already counted it with jobAnswered().
        if (!error.empty() && error != kInternalError) shared_->metrics.refused(error);
        const std::string cause = failure_.empty() ? causeOf(body) : failure_;
        // The record holds views, so origin, error and cause are kept in locals that outlive the
        // call to logReply().
        const std::string origin = loggedOrigin(this->origin());
        shared_->logReply({origin, loggedJob_, status, resultOf(body), error, cause,
                           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_)});
    }

    // A refused request may still be arriving: closing with unread data would
    // reset the connection before the client has read the refusal, so the
    // rest is read and dropped first, for a bounded time.
    void drainAndClose() {
        beast::error_code ignored;
        // Closes only the sending side: the client sees the end of the answer while its own bytes
        // can still come in.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kDrainTime);
        // Listed again, so a drain can be cut short when a new connection needs the room.
        shared_->markDroppable(shared_from_this());
        drainNext();
    }

    void drainNext() {
        stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code error, std::size_t) {
            // The end of the client's data, the deadline and a drop all arrive as errors; with no
            // new read the last reference goes.
            if (error) {
                self->stream_.close();
                return;
            }
            self->drainNext();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
    std::string job_;
    std::string loggedJob_ = "-";
    std::string failure_;  // why the job in hand failed inside the agent
    bool firstRequest_ = true;
    bool keepAlive_ = true;
    bool drainBeforeClose_ = false;
    std::array<char, 4096> drain_{};
    Clock::time_point started_ = Clock::now();
};

}  // namespace

void Server::Shared::markDroppable(const std::shared_ptr<Droppable>& connection) {
    // Marking twice keeps the first place. A new mark goes to the end, which keeps the oldest at
    // the front.
    if (!connection->dropMark) connection->dropMark = droppable.insert(droppable.end(), connection);
}

void Server::Shared::unmarkDroppable(Droppable& connection) {
    if (!connection.dropMark) return;
    droppable.erase(*connection.dropMark);
    connection.dropMark.reset();
}

bool Server::Shared::dropOldest() {
    while (!droppable.empty()) {
        const std::shared_ptr<Droppable> oldest = droppable.front().lock();
        droppable.pop_front();
        if (!oldest) continue;
        // The entry has just been popped, so the mark is cleared too; otherwise unmarkDroppable()
        // would erase through a dead iterator when the connection is destroyed.
        oldest->dropMark.reset();
        oldest->drop();
        return true;
    }
    return false;
}

void Server::Shared::dropAll() {
    while (dropOldest()) {
    }
}

void Server::Shared::acceptNext(const std::shared_ptr<tcp::acceptor>& acceptor) {
    // The handler holds the acceptor and Shared while it waits; closing the acceptor in stop()
    // completes it and lets both go.
    acceptor->async_accept([acceptor, self = shared_from_this()](beast::error_code error, tcp::socket socket) {
        self->onAccept(acceptor, error, std::move(socket));
    });
}

void Server::Shared::onAccept(const std::shared_ptr<tcp::acceptor>& acceptor, const beast::error_code& error,
                              tcp::socket socket) {
    if (error == net::error::operation_aborted || stopped) return;
    if (error) {
        // Out of descriptors, most likely: an idle connection gives one
        // back; without one, wait instead of failing again at once.
        if (dropOldest()) {
            acceptNext(acceptor);
        } else {
            pauseAccepting(acceptor);
        }
        return;
    }
    // The new connection is counted only once its HttpConnection exists: with a limit of 3 and 3
    // open, dropping an idle one leaves 2 and the new one makes 3. If none can be dropped, the
    // newcomer is closed without an answer.
    if (connections >= limits.maxConnections && !dropOldest()) {
        beast::error_code ignored;
        socket.close(ignored);
    } else {
        // Replies are small and wanted at once.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpConnection>(std::move(socket), shared_from_this())->start();
    }
    acceptNext(acceptor);
}

void Server::Shared::pauseAccepting(const std::shared_ptr<tcp::acceptor>& acceptor) {
    pausedAcceptors.push_back(acceptor);
    // The acceptors share one timer: when the second fails while the first waits, it only joins
    // the list and resumes with it.
    if (pausedAcceptors.size() > 1) return;  // the timer runs already
    acceptRetry.expires_after(kAcceptBackoff);
    // The error code is ignored on purpose: slotFreed() cancels the wait to resume early. A cancel
    // by stop() is told apart by the flag.
    acceptRetry.async_wait([self = shared_from_this()](beast::error_code) {
        // Emptied before accepting again, so that a new failure finds an empty list and starts the
        // timer anew.
        const auto paused = std::exchange(self->pausedAcceptors, {});
        if (self->stopped) return;
        for (const auto& waiting : paused) self->acceptNext(waiting);
    });
}

// A connection closed: a paused accept may go on at once.
void Server::Shared::slotFreed() {
    if (!pausedAcceptors.empty()) acceptRetry.cancel();
}

void Server::Shared::refreshOrigins(bool force) {
    auto list = originsFile.changed(force);
    if (!list) return;
    for (const std::string& line : list->rejectedLines()) {
        logNote("ignoring a line of " + originsFile.path().string() + " that is no origin: " + loggable(line));
    }
    if (list->origins().empty()) {
        logNote("no web origin is allowed yet: add one with \"norvik-agent allow ORIGIN\"");
    } else {
        logNote("allowed origins: " + std::to_string(list->origins().size()) + " (" + originsFile.path().string() + ")");
    }
    // Last, because the list is moved away and the lines above still read it. When changed() gives
    // nothing, the policy keeps its present list.
    policy.replaceOrigins(std::move(*list));
}

void Server::Shared::logReply(const RequestRecord& record) {
    if (record.error.empty()) {
        logRequest(record);
        return;
    }
    const std::string kind = std::to_string(record.status) + " " + std::string(record.error) + " origin=" +
                             std::string(record.origin) + " job=" + std::string(record.job);
    if (logThrottle.admit(kind, Clock::now())) {
        logRequest(record);
        return;
    }
    if (summaryDue) return;
    summaryDue = true;
    summaryTimer.expires_at(logThrottle.windowEnd());
    summaryTimer.async_wait([self = shared_from_this()](beast::error_code) { self->flushLogSummary(); });
}

void Server::Shared::flushLogSummary() {
    // Cleared first, so the next refusal held back can start the timer again.
    summaryDue = false;
    if (const auto summary = logThrottle.summary(Clock::now())) logNote(*summary);
}

// The greeting goes first and the placement second, as the stream keeps the order of send(). The
// stream is listed before startWatch(), since watchTick() would stop at once if it found no
// listener.
void Server::Shared::join(const std::shared_ptr<EventStream>& stream) {
    listeners.push_back(stream);
    stream->send(std::make_shared<const std::string>(
        dumpJson(json{{"event", "hello"}, {"agent", kAgentName}, {"version", kAgentVersion}})));
    // A page that joins learns what lies on the encoder now.
    if (lastPlacement.is_object()) stream->send(std::make_shared<const std::string>(dumpJson(lastPlacement)));
    startWatch();
}

bool Server::Shared::anyListener() {
    // A page that left shows as an expired weak pointer; its entry goes here, at each tick of the
    // watch.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](const std::weak_ptr<EventStream>& listener) { return listener.expired(); }),
                    listeners.end());
    return !listeners.empty();
}

void Server::Shared::broadcast(const json& event) {
    // One string for all streams; each queue holds a shared reference until its own write is done.
    const auto message = std::make_shared<const std::string>(dumpJson(event));
    for (const auto& listener : listeners) {
        if (const auto stream = listener.lock()) stream->send(message);
    }
}

void Server::Shared::startWatch() {
    // A second page finds the watch running; without this test it would start a second chain of
    // ticks.
    if (watchRunning || stopped) return;
    watchRunning = true;
    watchTick();
}

void Server::Shared::watchTick() {
    if (stopped) return;
    if (!anyListener()) {
        // Nobody listens: stop looking at the encoder, and forget what lay there.
        watchRunning = false;
        watchRestart = true;
        lastPlacement = json();
        return;
    }
    // Ticks go on while a look is out but add no second one: if a look takes 900 ms, the ticks at
    // 400 and 800 ms pass it by and the one at 1200 ms asks again.
    if (!watchInFlight) {
        watchInFlight = true;
        // Takes the wish for a fresh report and clears it in one step; if the queue is full it is
        // put back below, so the next tick asks afresh.
        const bool restart = std::exchange(watchRestart, false);
        JobTable& table = jobs;
        // Braces evaluate from left to right, so lastLook() is read after watchStep() has made the
        // look it tells of.
        const bool queued = runner.submit(
            [&table, restart] { return json{{"events", table.watchStep(restart)}, {"look", table.lastLook()}}; },
            [self = shared_from_this()](JobRunner::End end, json step) {
                self->watchInFlight = false;
                if (end != JobRunner::End::Ran || self->stopped) return;
                self->metrics.encoderLooked(step.at("look"));
                for (const json& event : step.at("events")) self->announce(event);
            },
            io.get_executor());
        // A full queue: the pages' own jobs go first, the watch looks next time.
        if (!queued) {
            watchInFlight = false;
            watchRestart = watchRestart || restart;
        }
    }
    watchTimer.expires_after(kWatchInterval);
    watchTimer.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error) self->watchTick();
    });
}

// While the watch runs it looks often enough; otherwise one step of it,
// its events dropped (the watch starts afresh when a page joins).
void Server::Shared::presenceTick() {
    if (stopped) return;
    const auto last = metrics.lastLook();
    // Without an earlier look the encoder counts as unseen, so the first tick can look at once.
    const bool unseen = !last || std::chrono::steady_clock::now() - *last >= presenceAge;
    // Only an idle runner is used, with nothing running or waiting, so this look does not get in
    // ahead of a page's job; the check simply comes round again.
    if (unseen && !watchRunning && !watchInFlight && !runner.busy() && runner.pending() == 0) {
        JobTable& table = jobs;
        watchInFlight = true;
        const bool queued = runner.submit(
            [&table] {
                table.watchStep(true);
                return table.lastLook();
            },
            [self = shared_from_this()](JobRunner::End end, json look) {
                self->watchInFlight = false;
                if (end == JobRunner::End::Ran) self->metrics.encoderLooked(look);
            },
            io.get_executor());
        if (!queued) watchInFlight = false;
    }
    // An age of 30 s is checked every second, one of 200 ms every 200 ms, and one of 1 ms every 10
    // ms.
    presenceTimer.expires_after(std::clamp(presenceAge, kPresenceCheckLeast, kPresenceCheckMost));
    presenceTimer.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error) self->presenceTick();
    });
}

void Server::Shared::announce(const json& event) {
    const std::string kind = event.value("event", "");
    // Remembered before it is sent on, so that join() can tell a later page. Events of other kinds
    // leave the memory as it is.
    if (kind == "placed") lastPlacement = event;
    if (kind == "removed") lastPlacement = json();
    broadcast(event);
}

Server::Server(net::io_context& io, std::string token, const std::filesystem::path& originsFile, JobTable& jobs,
               ServerLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(token), originsFile, jobs, limits)) {
    shared_->refreshOrigins(true);
}

// An exception must not leave the destructor. Shared may live on afterwards through handlers that
// are still pending.
Server::~Server() {
    try {
        stop();
    } catch (const std::exception& error) {
        logNote(std::string("stopping: ") + error.what());
    }
}

// Tries IPv4 first, and that one is required: a failure there fills error and returns. A failure
// on ::1 becomes a note and the agent runs without it. Each step runs only while code is clear, so
// the message tells of the first step that failed.
ListenResult Server::listen(std::uint16_t port, std::string& error, std::vector<std::string>& notes) {
    const std::pair<const char*, bool> addresses[] = {{"127.0.0.1", true}, {"::1", false}};
    for (const auto& [text, required] : addresses) {
        auto acceptor = std::make_shared<tcp::acceptor>(shared_->io);
        const tcp::endpoint endpoint(net::ip::make_address(text), port_ != 0 ? port_ : port);
        beast::error_code code;
        acceptor->open(endpoint.protocol(), code);
        if (!code && endpoint.address().is_v6()) acceptor->set_option(net::ip::v6_only(true), code);
        if (!code) platform::preparePortForListening(*acceptor, code);
        if (!code) acceptor->bind(endpoint, code);
        if (!code) acceptor->listen(net::socket_base::max_listen_connections, code);
        if (code) {
            const bool taken = platform::isPortTaken(code);
            const std::string message = std::string("cannot listen on ") + text + " port " +
                                        std::to_string(endpoint.port()) + ": " +
                                        (taken ? std::string("the port is in use") : code.message());
            if (required) {
                error = message;
                return taken ? ListenResult::PortTaken : ListenResult::Failed;
            }
            notes.push_back(message);
            continue;
        }
        port_ = acceptor->local_endpoint().port();
        // Set before the first accept, so that the policy knows the real port when a request
        // comes.
        shared_->policy.setPort(port_);
        shared_->acceptors.push_back(acceptor);
        shared_->acceptNext(acceptor);
    }
    return ListenResult::Listening;
}

void Server::reloadOrigins() { shared_->refreshOrigins(true); }

const Metrics& Server::metrics() const { return shared_->metrics; }

// Looks for the first time right away; from then on presenceTick() renews its own timer until the
// stop.
void Server::lookAtEncoderWhenUnseen(std::chrono::milliseconds age) {
    shared_->presenceAge = age;
    shared_->presenceTick();
}

void Server::stop() {
    if (shared_->stopped) return;
    // First, so that what the lines below wake up or close finds it set and starts nothing new; it
    // also makes a second call, as from the destructor, return at once.
    shared_->stopped = true;
    for (const auto& acceptor : shared_->acceptors) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    shared_->acceptRetry.cancel();
    shared_->watchTimer.cancel();
    shared_->presenceTimer.cancel();
    shared_->runner.stop();
    for (const auto& listener : shared_->listeners) {
        if (const auto stream = listener.lock()) stream->goAway();
    }
    // Only connections without a request in progress go now; one with a job closes after its
    // answer.
    shared_->dropAll();
    shared_->summaryTimer.cancel();
    // Written directly, as the window's end is not waited for any more.
    shared_->flushLogSummary();
}

void Server::abandonRunningJob() { shared_->runner.abandonRunning(); }

// Event streams count as connections too, so this stays false until their closing has ended.
bool Server::finished() const { return shared_->connections == 0 && !shared_->runner.busy(); }

bool Server::jobRunning() const { return shared_->runner.busy(); }

json versionReply() {
    return json{{"result", 0}, {"ok", true}, {"message", std::string(kAgentName) + " " + kAgentVersion},
                {"agent", kAgentName}, {"version", kAgentVersion}};
}

json healthReply() {
    return json{{"ok", true}, {"status", "running"}, {"message", "agent running"}, {"agent", kAgentName},
                {"version", kAgentVersion}};
}

}  // namespace norvik::agent
