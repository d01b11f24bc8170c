// The agent's HTTP and WebSocket front on the loopback interface: requests
// are checked (host, origin, token, size), answered with CORS headers for the
// allowed origins, and mapped to desk jobs that run on the JobRunner; the
// WebSocket stream carries the watch's events to every connected page.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access.h"
#include "job_runner.h"
#include "job_table.h"
#include "metrics.h"

namespace norvik::agent {

constexpr std::uint16_t kDefaultPort = 47811;
constexpr std::string_view kApiPrefix = "/v1/";

// The path of a request target without its query.
std::string_view targetPath(std::string_view target);
// The job a path names under kApiPrefix ("/v1/locker/set" -> "locker/set");
// empty for any other path.
std::string_view jobName(std::string_view path);

struct ServerLimits {
    std::size_t maxBodyBytes = 16 * 1024;
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxConnections = 64;
    std::size_t maxEventMessageBytes = 1024;
    // A new connection must bring its first request within this; browsers
    // send it at once.
    std::chrono::seconds firstRequestTimeout{5};
    // A kept-alive connection waits this long for its next request.
    std::chrono::seconds idleTimeout{30};
};

// The reply to /v1/version, which touches no encoder.
nlohmann::json versionReply();
// The reply to /v1/health, for monitoring: the agent runs, and its version.
nlohmann::json healthReply();

enum class ListenResult {
    Listening,
    PortTaken,  // something else listens on the port
    Failed,
};

class Server {
public:
    // The allowed origins are read from `originsFile` now and again whenever
    // it changes.
    Server(boost::asio::io_context& io, std::string token, const std::filesystem::path& originsFile, JobTable& jobs,
           ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and ::1 on the port (0: the system picks one, the same
    // for both). Not Listening, with a message, when 127.0.0.1 cannot be
    // bound; ::1 is skipped with a note when the system has no IPv6 loopback.
    ListenResult listen(std::uint16_t port, std::string& error, std::vector<std::string>& notes);
    std::uint16_t port() const { return port_; }

    // Reads the origins file again, changed or not, and logs what it allows.
    void reloadOrigins();

    // What the agent counts (served at /v1/metrics).
    const Metrics& metrics() const;
    // From now on the encoder is looked at (one step of the watch) whenever
    // nothing talked to it for `age`, so that its presence in the metrics
    // stays fresh while no page listens to events.
    void lookAtEncoderWhenUnseen(std::chrono::milliseconds age);

    // Begins to stop: no new connections or jobs, the queued jobs are
    // answered, event streams are closed with 1001 (going away) and idle
    // connections closed. The job in progress goes on.
    void stop();
    // Answers the job in progress, if any, as stopped; its end is not waited for.
    void abandonRunningJob();
    // True when no connection is open and no job runs.
    bool finished() const;
    bool jobRunning() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
};

}  // namespace norvik::agent
