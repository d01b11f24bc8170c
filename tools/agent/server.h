// The agent's HTTP and WebSocket front on the loopback interface: requests
// are checked (host, origin, token, size), answered with CORS headers for the
// allowed origins, and mapped to desk jobs that run on the JobRunner; the
// WebSocket stream carries the watch's events to every connected page.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access.h"
#include "job_runner.h"
#include "job_table.h"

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
    std::chrono::seconds idleTimeout{30};
};

// The reply to /v1/version, which touches no encoder.
nlohmann::json versionReply();

class Server {
public:
    Server(boost::asio::io_context& io, AccessPolicy policy, JobTable& jobs, ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and ::1 on the port (0: the system picks one, the same
    // for both). False with a message when 127.0.0.1 cannot be bound; ::1 is
    // skipped with a note when the system has no IPv6 loopback.
    bool listen(std::uint16_t port, std::string& error, std::vector<std::string>& notes);
    std::uint16_t port() const { return port_; }
    // Stops accepting, stops the watch and lets the runner finish its job.
    void stop();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::uint16_t port_ = 0;
};

}  // namespace norvik::agent
