// The server: it owns the acceptors on the loopback addresses and the state
// its connections share, hands each accepted connection to an
// HttpConnection, makes room at the connection limit, reads the origins
// file again when it changes, throttles the log's refusals, and stops.
#include "server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <utility>

#include "http_connection.h"
#include "platform/sockets.h"
#include "request_log.h"
#include "server_shared.h"
#include "version.h"

namespace norvik::agent {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Accept failures (out of descriptors): wait this long, or until a
// connection closes, before accepting again.
constexpr std::chrono::milliseconds kAcceptBackoff{250};

}  // namespace

Server::Shared::Shared(net::io_context& context, std::string token, const std::filesystem::path& originsPath,
                       JobTable& jobTable, ServerLimits serverLimits)
    : io(context), policy(OriginList{}, std::move(token), 0), originsFile(originsPath), jobs(jobTable),
      limits(serverLimits), metrics(kAgentVersion), acceptRetry(context), summaryTimer(context), watchTimer(context),
      presenceTimer(context) {}

ConnectionSlot::ConnectionSlot(std::shared_ptr<Server::Shared> shared) : shared_(std::move(shared)) {
    ++shared_->connections;
    shared_->metrics.connectionOpened();
}

ConnectionSlot::~ConnectionSlot() {
    --shared_->connections;
    try {
        shared_->metrics.connectionClosed();
        shared_->slotFreed();
    } catch (const std::exception& error) {
        // The paused accept goes on when its own wait ends.
        logNote(std::string("resuming accepts: ") + error.what());
    }
}

void Server::Shared::markDroppable(const std::shared_ptr<Droppable>& connection) {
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
    acceptor->async_accept([acceptor, self = shared_from_this()](error_code error, tcp::socket socket) {
        self->onAccept(acceptor, error, std::move(socket));
    });
}

void Server::Shared::onAccept(const std::shared_ptr<tcp::acceptor>& acceptor, const error_code& error,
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
    if (connections >= limits.maxConnections && !dropOldest()) {
        error_code ignored;
        socket.close(ignored);
    } else {
        // Replies are small and wanted at once.
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        serveHttpConnection(std::move(socket), shared_from_this());
    }
    acceptNext(acceptor);
}

void Server::Shared::pauseAccepting(const std::shared_ptr<tcp::acceptor>& acceptor) {
    pausedAcceptors.push_back(acceptor);
    if (pausedAcceptors.size() > 1) return;  // the timer runs already
    acceptRetry.expires_after(kAcceptBackoff);
    acceptRetry.async_wait([self = shared_from_this()](error_code) {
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
    policy.replaceOrigins(std::move(*list));
}

void Server::Shared::logReply(const RequestRecord& record) {
    if (record.error.empty()) {
        logRequest(record);
        return;
    }
    const std::string kind = std::to_string(record.status) + " " + std::string(record.error) + " origin=" +
                             std::string(record.origin) + " job=" + std::string(record.job);
    if (logThrottle.admit(kind, LogThrottle::Clock::now())) {
        logRequest(record);
        return;
    }
    if (summaryDue) return;
    summaryDue = true;
    summaryTimer.expires_at(logThrottle.windowEnd());
    summaryTimer.async_wait([self = shared_from_this()](error_code) { self->flushLogSummary(); });
}

void Server::Shared::flushLogSummary() {
    summaryDue = false;
    if (const auto summary = logThrottle.summary(LogThrottle::Clock::now())) logNote(*summary);
}

Server::Server(net::io_context& io, std::string token, const std::filesystem::path& originsFile, JobTable& jobs,
               ServerLimits limits)
    : shared_(std::make_shared<Shared>(io, std::move(token), originsFile, jobs, limits)) {
    shared_->refreshOrigins(true);
}

Server::~Server() {
    try {
        stop();
    } catch (const std::exception& error) {
        logNote(std::string("stopping: ") + error.what());
    }
}

ListenResult Server::listen(std::uint16_t port, std::string& error, std::vector<std::string>& notes) {
    const std::pair<const char*, bool> addresses[] = {{"127.0.0.1", true}, {"::1", false}};
    for (const auto& [text, required] : addresses) {
        auto acceptor = std::make_shared<tcp::acceptor>(shared_->io);
        const tcp::endpoint endpoint(net::ip::make_address(text), port_ != 0 ? port_ : port);
        error_code code;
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
        shared_->policy.setPort(port_);
        shared_->acceptors.push_back(acceptor);
        shared_->acceptNext(acceptor);
    }
    return ListenResult::Listening;
}

void Server::reloadOrigins() { shared_->refreshOrigins(true); }

const Metrics& Server::metrics() const { return shared_->metrics; }

void Server::lookAtEncoderWhenUnseen(std::chrono::milliseconds age) {
    shared_->presenceAge = age;
    shared_->presenceTick();
}

void Server::stop() {
    if (shared_->stopped) return;
    shared_->stopped = true;
    for (const auto& acceptor : shared_->acceptors) {
        error_code ignored;
        acceptor->close(ignored);
    }
    shared_->acceptRetry.cancel();
    shared_->watchTimer.cancel();
    shared_->presenceTimer.cancel();
    shared_->runner.stop();
    shared_->closeEventStreams();
    shared_->dropAll();
    shared_->summaryTimer.cancel();
    shared_->flushLogSummary();
}

void Server::abandonRunningJob() { shared_->runner.abandonRunning(); }

bool Server::finished() const { return shared_->connections == 0 && !shared_->runner.busy(); }

bool Server::jobRunning() const { return shared_->runner.busy(); }

}  // namespace norvik::agent
