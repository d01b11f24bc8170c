// A virtual HID interface served on a Unix-domain SOCK_SEQPACKET socket:
// every connection is greeted with the 4-byte attribute message, every
// 20-byte output report goes to the device function, and each input report
// it returns is sent to every connection open at that moment, as a HID stack
// queues input reports for every open handle.
//
// Single-threaded: the owner polls the descriptors from appendPollFds()
// together with its own, for at most pollTimeoutMs(), and hands the results
// back to service().
//
// At most kMaxConnections connections are open at once: a client beyond them
// is accepted and closed at once, so it sees the hang-up instead of waiting.
// When accept fails for want of descriptors (the process's limit is below the
// cap), the listener leaves the poll set until a connection closes (or a
// second has passed), so a pending client never makes the loop spin.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "delayed_replies.h"

namespace norvik::sim {

class VirtualHidServer {
public:
    using Report = std::array<std::uint8_t, 20>;
    using Device = std::function<std::optional<Report>(const Report& output)>;

    static constexpr std::size_t kMaxConnections = 64;
    static constexpr int kAcceptRetryMs = 1000;

    VirtualHidServer(std::string socketPath, std::uint16_t vendorId, std::uint16_t productId, Device device);
    ~VirtualHidServer();
    VirtualHidServer(const VirtualHidServer&) = delete;
    VirtualHidServer& operator=(const VirtualHidServer&) = delete;

    // Creates the socket file and listens; false with a reason on failure.
    // A socket file left by a process that is gone is replaced.
    bool plug(std::string& error);
    // Closes every connection and the listener and removes the socket file,
    // like an encoder pulled out: the next connect no longer finds it.
    void unplug();
    bool plugged() const { return listener_ >= 0; }
    const std::string& socketPath() const { return path_; }
    // Input reports go out this long after their output report (0 = at
    // once), to every connection open when they are due.
    void setReplyDelay(std::chrono::milliseconds delay) { delayed_.setDelay(delay); }

    // The descriptors to watch now: the listener (unless accepting is paused)
    // and every connection.
    void appendPollFds(std::vector<pollfd>& fds) const;
    // How long the owner's poll may wait: for ever, or until the paused
    // listener is tried again.
    int pollTimeoutMs() const { return acceptPaused_ ? kAcceptRetryMs : -1; }
    std::size_t connectionCount() const { return connections_.size(); }
    // Serves the poll results of the descriptors that appendPollFds gave.
    void service(const pollfd* fds, std::size_t count);

private:
    void acceptAll();
    void serveConnection(int fd, short revents);
    void reply(const Report& input);
    void broadcast(const Report& input);
    void drop(int fd);
    void pauseAccepting();

    const std::string path_;
    const std::array<std::uint8_t, 4> greeting_;
    const Device device_;
    int listener_ = -1;
    std::set<int> connections_;
    bool acceptPaused_ = false;
    std::chrono::steady_clock::time_point pausedAt_;
    DelayedReplies delayed_;
};

}  // namespace norvik::sim
