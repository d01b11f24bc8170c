#include "server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <utility>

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
constexpr std::chrono::milliseconds kWatchInterval{400};
constexpr std::chrono::seconds kDrainTime{2};
constexpr long long kBadArgumentResult = -1;
// A page that does not read its events is dropped rather than buffered for.
constexpr std::size_t kMaxQueuedEvents = 64;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Clock = std::chrono::steady_clock;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

json refusalBody(const char* error, const std::string& message) {
    return json{{"ok", false}, {"error", error}, {"message", message}};
}

std::string dumpJson(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<long long> resultOf(const json& reply) {
    const auto found = reply.find("result");
    if (found == reply.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long long>();
}

class EventStream;

}  // namespace

std::string_view targetPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view jobName(std::string_view path) {
    if (path.substr(0, kApiPrefix.size()) != kApiPrefix) return {};
    return path.substr(kApiPrefix.size());
}

// What every event stream shares; lives as long as the last one.
struct Server::Shared : std::enable_shared_from_this<Server::Shared> {
    Shared(net::io_context& context, AccessPolicy accessPolicy, JobTable& jobTable, ServerLimits serverLimits)
        : io(context), policy(std::move(accessPolicy)), jobs(jobTable), limits(serverLimits), watchTimer(context) {}

    net::io_context& io;
    AccessPolicy policy;
    JobTable& jobs;
    ServerLimits limits;
    JobRunner runner;
    std::size_t connections = 0;
    bool stopped = false;

    // The watch: runs while at least one page listens.
    std::vector<std::weak_ptr<EventStream>> listeners;
    net::steady_timer watchTimer;
    bool watchRunning = false;
    bool watchInFlight = false;
    bool watchRestart = true;  // the next step reports what lies there afresh
    json lastPlacement;        // the last "placed" event while a wristband lies there

    void join(const std::shared_ptr<EventStream>& stream);
    void broadcast(const json& event);
    void announce(const json& event);
    bool anyListener();
    void startWatch();
    void watchTick();
};

namespace {

// Counts a connection for as long as something holds it.
class ConnectionSlot {
public:
    explicit ConnectionSlot(std::shared_ptr<Server::Shared> shared) : shared_(std::move(shared)) { ++shared_->connections; }
    ~ConnectionSlot() { --shared_->connections; }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::shared_ptr<Server::Shared> shared_;
};

class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    EventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot)
        : ws_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {}

    void start(const Request& request) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, kAgentName);
            response.set(http::field::sec_websocket_protocol, std::string(kEventsProtocol));
        }));
        ws_.read_message_max(shared_->limits.maxEventMessageBytes);
        ws_.async_accept(request, beast::bind_front_handler(&EventStream::onAccept, shared_from_this()));
    }

    void send(std::shared_ptr<const std::string> message) {
        if (queue_.size() >= kMaxQueuedEvents) {
            beast::get_lowest_layer(ws_).close();
            return;
        }
        queue_.push_back(std::move(message));
        if (queue_.size() == 1) writeNext();
    }

private:
    void onAccept(beast::error_code error) {
        if (error) return;
        shared_->join(shared_from_this());
        readNext();
    }

    // Pages have nothing to say on this stream; reading keeps the pings and
    // the closing handshake going.
    void readNext() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->buffer_.clear();
            self->readNext();
        });
    }

    void writeNext() {
        ws_.text(true);
        ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->queue_.pop_front();
            if (!self->queue_.empty()) self->writeNext();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket socket, std::shared_ptr<Server::Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)), slot_(std::make_unique<ConnectionSlot>(shared_)) {}

    void start() { readNext(); }

private:
    void readNext() {
        parser_.emplace();
        parser_->body_limit(shared_->limits.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.maxHeaderBytes));
        stream_.expires_after(shared_->limits.idleTimeout);
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpConnection::onRead, shared_from_this()));
    }

    void onRead(beast::error_code error, std::size_t) {
        started_ = Clock::now();
        if (error == http::error::body_limit) {
            refuseAndClose(http::status::payload_too_large, "size", "The request body is larger than the agent accepts.");
            return;
        }
        if (error == http::error::header_limit) {
            refuseAndClose(http::status::request_header_fields_too_large, "size", "The request headers are too large.");
            return;
        }
        if (error == http::error::end_of_stream || error == beast::error::timeout || error == net::error::eof ||
            error == net::error::operation_aborted || error == net::error::connection_reset) {
            close();
            return;
        }
        if (error) {
            refuseAndClose(http::status::bad_request, "request", "The request is not well-formed HTTP.");
            return;
        }
        request_ = parser_->release();
        handle();
    }

    RequestAccess access(std::string_view presentedToken) const {
        return {view(request_[http::field::host]), view(request_[http::field::origin]), presentedToken};
    }
    std::string_view origin() const { return view(request_[http::field::origin]); }
    bool originAllowed() const { return shared_->policy.checkOrigin(access({})) == Refusal::None; }

    void handle() {
        const std::string_view path = targetPath(view(request_.target()));
        job_ = std::string(jobName(path));
        if (websocket::is_upgrade(request_)) {
            upgrade();
            return;
        }
        if (request_.method() == http::verb::options) {
            preflight();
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
        if (const Refusal refusal = shared_->policy.check(access(protocolToken(protocols))); refusal != Refusal::None) {
            refuse(refusal);
            return;
        }
        if (job_ != kEventsJob || !offersProtocol(protocols, kEventsProtocol)) {
            reply(http::status::not_found, refusalBody("path", "Events are served at /v1/events with the protocol norvik-events."));
            return;
        }
        log(101, std::nullopt, {});
        std::make_shared<EventStream>(stream_.release_socket(), shared_, std::move(slot_))->start(request_);
    }

    void runJob() {
        json params = request_.body().empty() ? json::object() : json::parse(request_.body(), nullptr, false);
        if (!params.is_object()) {
            reply(http::status::bad_request, refusalBody("json", "The request body is not a JSON object."));
            return;
        }
        JobTable& jobs = shared_->jobs;
        auto done = [self = shared_from_this()](json reply, bool ran) {
            if (!ran) {
                self->reply(http::status::service_unavailable,
                            refusalBody("busy", "The encoder is busy with other requests; try again."));
                return;
            }
            // Result -1: an argument did not check, nothing reached the encoder.
            const bool badArgument = resultOf(reply) == std::optional<long long>(kBadArgumentResult);
            self->reply(badArgument ? http::status::bad_request : http::status::ok, reply);
        };
        const bool queued = shared_->runner.submit(
            [&jobs, job = job_, params = std::move(params)] { return jobs.run(job, params); }, std::move(done),
            stream_.get_executor());
        if (!queued) {
            reply(http::status::service_unavailable, refusalBody("busy", "Too many requests are waiting; try again."));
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
        keepAlive_ = false;
        drainBeforeClose_ = true;
        // The fields read so far say which origin may read the refusal.
        if (parser_) request_ = parser_->release();
        reply(status, refusalBody(error, message));
    }

    void send(Response response, const json& body) {
        response.set(http::field::server, kAgentName);
        response.keep_alive(keepAlive_ && request_.keep_alive());
        response.prepare_payload();
        const std::string refusal = body.is_object() ? body.value("error", std::string()) : std::string();
        log(response.result_int(), resultOf(body), refusal);
        auto shared = std::make_shared<Response>(std::move(response));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
            if (error || !shared->keep_alive()) {
                self->drainBeforeClose_ && !error ? self->drainAndClose() : self->close();
                return;
            }
            self->readNext();
        });
    }

    void log(unsigned status, std::optional<long long> result, std::string_view error) const {
        logRequest({origin(), job_.empty() ? targetPath(view(request_.target())) : job_, status, result, error,
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_)});
    }

    // A refused request may still be arriving: closing with unread data would
    // reset the connection before the client has read the refusal, so the
    // rest is read and dropped first, for a bounded time.
    void drainAndClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kDrainTime);
        drainNext();
    }

    void drainNext() {
        stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code error, std::size_t) {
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
    bool keepAlive_ = true;
    bool drainBeforeClose_ = false;
    std::array<char, 4096> drain_{};
    Clock::time_point started_ = Clock::now();
};

void acceptNext(const std::shared_ptr<tcp::acceptor>& acceptor, const std::shared_ptr<Server::Shared>& shared) {
    acceptor->async_accept([acceptor, shared](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || shared->stopped) return;
        if (!error) {
            if (shared->connections >= shared->limits.maxConnections) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<HttpConnection>(std::move(socket), shared)->start();
            }
        }
        acceptNext(acceptor, shared);
    });
}

}  // namespace

void Server::Shared::join(const std::shared_ptr<EventStream>& stream) {
    listeners.push_back(stream);
    stream->send(std::make_shared<const std::string>(
        dumpJson(json{{"event", "hello"}, {"agent", kAgentName}, {"version", kAgentVersion}})));
    // A page that joins learns what lies on the encoder now.
    if (lastPlacement.is_object()) stream->send(std::make_shared<const std::string>(dumpJson(lastPlacement)));
    startWatch();
}

bool Server::Shared::anyListener() {
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](const std::weak_ptr<EventStream>& listener) { return listener.expired(); }),
                    listeners.end());
    return !listeners.empty();
}

void Server::Shared::broadcast(const json& event) {
    const auto message = std::make_shared<const std::string>(dumpJson(event));
    for (const auto& listener : listeners) {
        if (const auto stream = listener.lock()) stream->send(message);
    }
}

void Server::Shared::startWatch() {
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
    if (!watchInFlight) {
        watchInFlight = true;
        const bool restart = std::exchange(watchRestart, false);
        JobTable& table = jobs;
        const bool queued = runner.submit([&table, restart] { return json(table.watchStep(restart)); },
                                          [self = shared_from_this()](json events, bool ran) {
                                              self->watchInFlight = false;
                                              if (!ran || self->stopped) return;
                                              for (const json& event : events) self->announce(event);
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

void Server::Shared::announce(const json& event) {
    const std::string kind = event.value("event", "");
    if (kind == "placed") lastPlacement = event;
    if (kind == "removed") lastPlacement = json();
    broadcast(event);
}

Server::Server(net::io_context& io, AccessPolicy policy, JobTable& jobs, ServerLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(policy), jobs, limits)) {}

Server::~Server() {
    try {
        stop();
    } catch (const std::exception& error) {
        logNote(std::string("stopping: ") + error.what());
    }
}

bool Server::listen(std::uint16_t port, std::string& error, std::vector<std::string>& notes) {
    const std::pair<const char*, bool> addresses[] = {{"127.0.0.1", true}, {"::1", false}};
    for (const auto& [text, required] : addresses) {
        auto acceptor = std::make_shared<tcp::acceptor>(shared_->io);
        const tcp::endpoint endpoint(net::ip::make_address(text), port_ != 0 ? port_ : port);
        beast::error_code code;
        acceptor->open(endpoint.protocol(), code);
        if (!code && endpoint.address().is_v6()) acceptor->set_option(net::ip::v6_only(true), code);
        if (!code) acceptor->bind(endpoint, code);
        if (!code) acceptor->listen(net::socket_base::max_listen_connections, code);
        if (code) {
            const std::string message = std::string("cannot listen on ") + text + " port " +
                                        std::to_string(endpoint.port()) + ": " + code.message();
            if (required) {
                error = message;
                return false;
            }
            notes.push_back(message);
            continue;
        }
        port_ = acceptor->local_endpoint().port();
        acceptors_.push_back(acceptor);
        acceptNext(acceptor, shared_);
    }
    return true;
}

void Server::stop() {
    if (shared_->stopped) return;
    shared_->stopped = true;
    for (const auto& acceptor : acceptors_) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    shared_->watchTimer.cancel();
    shared_->runner.stop();
}

json versionReply() {
    return json{{"result", 0}, {"ok", true}, {"message", std::string(kAgentName) + " " + kAgentVersion},
                {"agent", kAgentName}, {"version", kAgentVersion}};
}

}  // namespace norvik::agent
