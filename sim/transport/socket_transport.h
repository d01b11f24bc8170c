// The socket form of a virtual HID interface (Linux): a Unix-domain
// SOCK_SEQPACKET socket at a path, one connection per open handle.
//
// The owner polls the descriptors from appendPollFds() together with its
// own, for at most pollTimeoutMs(), and hands the results back to service(),
// which reports to the server.
//
// When accept fails for want of descriptors (the process's limit is below
// the server's cap), the listener leaves the poll set until a connection
// closes (or a second has passed), so a pending client never makes the loop
// spin.
#pragma once

#include <poll.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "hid_transport.h"

namespace norvik::sim {

class SocketTransport final : public HidTransport {
public:
    static constexpr int kAcceptRetryMs = 1000;

    explicit SocketTransport(std::string path) : path_(std::move(path)) {}
    ~SocketTransport() override { stop(); }
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // Creates the socket file and listens. A socket file left by a process
    // that is gone is replaced.
    bool listen(std::string& error) override;
    void stop() override;
    bool listening() const override { return listener_ >= 0; }
    const std::string& address() const override { return path_; }
    bool send(Connection connection, const std::uint8_t* data, std::size_t size) override;
    void close(Connection connection) override;

    // The descriptors to watch now: the listener (unless accepting is
    // paused) and every connection.
    void appendPollFds(std::vector<pollfd>& fds) const;
    // How long the owner's poll may wait: for ever, or until the paused
    // listener is tried again.
    int pollTimeoutMs() const { return acceptPaused_ ? kAcceptRetryMs : -1; }
    // Serves the poll results of the descriptors that appendPollFds gave.
    void service(const pollfd* fds, std::size_t count, Events& events);

private:
    void acceptAll(Events& events);
    void serveConnection(int fd, short revents, Events& events);
    void drop(int fd);
    void pauseAccepting();

    const std::string path_;
    int listener_ = -1;
    std::set<int> connections_;
    bool acceptPaused_ = false;
    std::chrono::steady_clock::time_point pausedAt_;
};

}  // namespace norvik::sim
