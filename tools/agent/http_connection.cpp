/*
 * Serves a socket one request at a time: readNext() reads, onRead() sorts out failures and hands a
 * whole request to handle(), and the answer goes through reply() and send(), whose write handler
 * reads again or closes. Each pending operation holds a shared pointer to the connection, so the
 * object lives until no handler refers to it. It is marked droppable while it waits for a request
 * or drains a refused one, and unmarked once a read has ended.
 */
#include "http_connection.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <utility>

#include "request_log.h"
#include "version.h"

namespace norvik::agent {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::chrono::seconds kDrainTime{2};
constexpr std::size_t kMaxLoggedOrigin = 100;

// Why a job failed, in words, when the reply says it.
std::string causeOf(const json& reply) {
    // A reply without "ok" counts as a success. The object check comes first because value()
    // throws on other JSON types.
    if (!reply.is_object() || reply.value("ok", true)) return {};
    const auto cause = reply.find("cause");
    if (cause == reply.end() || !cause->is_object()) return {};
    const auto text = cause->find("text");
    return text != cause->end() && text->is_string() ? text->get<std::string>() : std::string();
}

// The headers that decide access; Host and Origin are judged only when they
// come once (Beast's lookup would take the first of several).
RequestAccess accessOf(const Request& request, std::string_view presentedToken) {
    RequestAccess access{view(request[http::field::host]), view(request[http::field::origin]), presentedToken};
    access.repeatedHost = request.count(http::field::host) > 1;
    access.repeatedOrigin = request.count(http::field::origin) > 1;
    return access;
}

std::string loggedOrigin(std::string_view origin) {
    // An origin of 100 characters still goes to loggable(); one of 101 is replaced whole, not cut.
    if (origin.size() > kMaxLoggedOrigin) return "(too-long)";
    return loggable(origin, kMaxLoggedOrigin);
}

}  // namespace

json refusalBody(const char* error, const std::string& message) {
    return json{{"ok", false}, {"error", error}, {"message", message}};
}

// A reply that is no object, such as null, also gives nullopt; a result of 0 is returned as 0, so
// the two stay distinct.
std::optional<long long> resultOf(const json& reply) {
    const auto found = reply.find("result");
    if (found == reply.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long long>();
}

void serveHttpConnection(tcp::socket socket, std::shared_ptr<Server::Shared> shared) {
    std::make_shared<HttpConnection>(std::move(socket), std::move(shared))->start();
}

// The slot is made from the member shared_, as the parameter has been moved from by then; this
// relies on shared_ being declared before slot_.
HttpConnection::HttpConnection(tcp::socket socket, std::shared_ptr<Server::Shared> shared)
    : stream_(std::move(socket)), shared_(std::move(shared)), slot_(std::make_unique<ConnectionSlot>(shared_)) {}

HttpConnection::~HttpConnection() { shared_->unmarkDroppable(*this); }

// Gives the slot back at once instead of when the last handler lets go of the object. The empty
// slot_ also tells onRead() that the connection was dropped.
void HttpConnection::drop() {
    close();
    slot_.reset();
}

void HttpConnection::readNext() {
    // A parser serves a single message, so each request gets a new one; buffer_ stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(shared_->limits.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.maxHeaderBytes));
    // One deadline covers the whole request, headers and body, and is not renewed as bytes arrive.
    stream_.expires_after(firstRequest_ ? shared_->limits.firstRequestTimeout : shared_->limits.idleTimeout);
    shared_->markDroppable(shared_from_this());
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpConnection::onRead, shared_from_this()));
}

void HttpConnection::onRead(beast::error_code error, std::size_t) {
    shared_->unmarkDroppable(*this);
    started_ = Clock::now();
    // On a kept connection the previous request's job name would otherwise appear in the log line
    // of a request refused here.
    loggedJob_ = "-";
    if (error == http::error::body_limit) {
        refuseAndClose(http::status::payload_too_large, "size", "The request body is larger than the agent accepts.");
        return;
    }
    if (error == http::error::header_limit) {
        refuseAndClose(http::status::request_header_fields_too_large, "size", "The request headers are too large.");
        return;
    }
    // The client has gone, stayed silent too long or was dropped, so nothing is answered. Testing
    // slot_ catches a read that had already succeeded when drop() ran.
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

RequestAccess HttpConnection::access(std::string_view presentedToken) const { return accessOf(request_, presentedToken); }

std::string_view HttpConnection::origin() const { return view(request_[http::field::origin]); }

bool HttpConnection::originAllowed() const { return shared_->policy.checkOrigin(access({})) == Refusal::None; }

// Leaves keepAlive_ alone, so the client may send another request on this connection, unlike after
// refuseAndClose().
void HttpConnection::refuse(Refusal refusal) {
    const RefusalText& text = describe(refusal);
    reply(static_cast<http::status>(text.status), refusalBody(text.error, text.message));
}

void HttpConnection::reply(http::status status, const json& body) {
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

void HttpConnection::refuseAndClose(http::status status, const char* error, const std::string& message) {
    // Both flags must be set before reply(): send() turns keepAlive_ into the response's header,
    // and its write handler looks at drainBeforeClose_.
    keepAlive_ = false;
    drainBeforeClose_ = true;
    // The fields read so far say which origin may read the refusal.
    if (parser_) request_ = parser_->release();
    reply(status, refusalBody(error, message));
}

void HttpConnection::send(Response response, const json& body) {
    response.set(http::field::server, kAgentName);
    // The write handler reads this decision back from the response, so what the client was told
    // and what happens to the connection agree.
    response.keep_alive(keepAlive_ && request_.keep_alive() && !shared_->stopped);
    response.prepare_payload();
    log(response.result_int(), body);
    // async_write keeps only a reference to the message, so the handler's copy of this pointer
    // keeps it alive until the write ends.
    auto shared = std::make_shared<Response>(std::move(response));
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
        if (error || !shared->keep_alive()) {
            self->drainBeforeClose_ && !error ? self->drainAndClose() : self->close();
            return;
        }
        self->readNext();
    });
}

// The refusals of the reply counted beside its log line.
void HttpConnection::log(unsigned status, const json& body) const {
    const std::string error = body.is_object() ? body.value("error", std::string()) : std::string();
    if (!error.empty() && error != kInternalError) shared_->metrics.refused(error);
    // A failure inside the agent takes precedence over the cause given in the reply.
    const std::string cause = failure_.empty() ? causeOf(body) : failure_;
    const std::string origin = loggedOrigin(this->origin());
    shared_->logReply({origin, loggedJob_, status, resultOf(body), error, cause,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_)});
}

// A refused request may still be arriving: closing with unread data would
// reset the connection before the client has read the refusal, so the
// rest is read and dropped first, for a bounded time.
void HttpConnection::drainAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain; drainNext() does not renew it, so a client that keeps sending
    // is still cut off after two seconds.
    stream_.expires_after(kDrainTime);
    shared_->markDroppable(shared_from_this());
    drainNext();
}

void HttpConnection::drainNext() {
    // Each read overwrites the same array, so memory use does not grow with what is sent. The loop
    // ends through an error: the client's end of stream, the deadline or a drop().
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) {
            self->stream_.close();
            return;
        }
        self->drainNext();
    });
}

// Can run twice, as when drop() closes the socket and the cancelled read then reaches onRead();
// the error code keeps a shutdown of a closed socket from throwing.
void HttpConnection::close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
}

}  // namespace norvik::agent
