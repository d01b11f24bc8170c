// What every connection of the server shares, and lives as long as the last
// of them: the access policy and the origins file, the job table and the
// runner, the metrics, the connection count and the room made at its limit,
// the acceptors, the log's throttle and the watch of the encoder. Its
// functions stand beside their concern: accepting, making room and the log
// in server.cpp, joining and telling the pages in event_stream.cpp, the
// watch in placement_watch.cpp.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access.h"
#include "agent_config.h"
#include "job_runner.h"
#include "job_table.h"
#include "metrics.h"
#include "request_log.h"
#include "server.h"

namespace norvik::agent {

class EventStream;

// A reply or event's JSON text; bytes that are not UTF-8 are replaced
// rather than thrown on.
inline std::string dumpJson(const nlohmann::json& body) {
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A connection that may be closed to make room: it holds no request in
// progress (it waits for one, drains a refused one, or closes a refused
// event stream).
class Droppable {
public:
    virtual ~Droppable() = default;
    // Closes at once and gives the slot back.
    virtual void drop() = 0;
    std::optional<std::list<std::weak_ptr<Droppable>>::iterator> dropMark;
};

struct Server::Shared : std::enable_shared_from_this<Server::Shared> {
    using tcp = boost::asio::ip::tcp;

    Shared(boost::asio::io_context& context, std::string token, const std::filesystem::path& originsPath,
           JobTable& jobTable, ServerLimits serverLimits);

    boost::asio::io_context& io;
    AccessPolicy policy;
    OriginsFile originsFile;
    JobTable& jobs;
    ServerLimits limits;
    Metrics metrics;
    JobRunner runner;
    std::size_t connections = 0;
    bool stopped = false;

    // Connections without a request in progress, oldest first: at the
    // connection limit the oldest is dropped for a new one.
    std::list<std::weak_ptr<Droppable>> droppable;

    std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
    // Acceptors that wait after a failed accept.
    std::vector<std::shared_ptr<tcp::acceptor>> pausedAcceptors;
    boost::asio::steady_timer acceptRetry;

    LogThrottle logThrottle;
    boost::asio::steady_timer summaryTimer;
    bool summaryDue = false;

    // The watch: runs while at least one page listens.
    std::vector<std::weak_ptr<EventStream>> listeners;
    boost::asio::steady_timer watchTimer;
    bool watchRunning = false;
    bool watchInFlight = false;
    bool watchRestart = true;      // the next step reports what lies there afresh
    nlohmann::json lastPlacement;  // the last "placed" event while a wristband lies there

    // Looks at the encoder for the metrics when nothing else did for a while.
    boost::asio::steady_timer presenceTimer;
    std::chrono::milliseconds presenceAge{0};

    // server.cpp: room at the connection limit.
    void markDroppable(const std::shared_ptr<Droppable>& connection);
    void unmarkDroppable(Droppable& connection);
    bool dropOldest();
    void dropAll();

    // server.cpp: accepting.
    void acceptNext(const std::shared_ptr<tcp::acceptor>& acceptor);
    void onAccept(const std::shared_ptr<tcp::acceptor>& acceptor, const boost::system::error_code& error,
                  tcp::socket socket);
    void pauseAccepting(const std::shared_ptr<tcp::acceptor>& acceptor);
    void slotFreed();

    // server.cpp: the origins file and the log.
    void refreshOrigins(bool force = false);
    void logReply(const RequestRecord& record);
    void flushLogSummary();

    // event_stream.cpp: the pages' event streams.
    void join(const std::shared_ptr<EventStream>& stream);
    void broadcast(const nlohmann::json& event);
    // The agent stops: every page's stream is closed.
    void closeEventStreams();

    // placement_watch.cpp: the watch and what it announces.
    void announce(const nlohmann::json& event);
    bool anyListener();
    void startWatch();
    void watchTick();
    void presenceTick();
};

// Counts a connection for as long as something holds it.
class ConnectionSlot {
public:
    explicit ConnectionSlot(std::shared_ptr<Server::Shared> shared);
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::shared_ptr<Server::Shared> shared_;
};

}  // namespace norvik::agent
