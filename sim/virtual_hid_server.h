// A virtual HID interface served on a Unix-domain SOCK_SEQPACKET socket:
// every connection is greeted with the 4-byte attribute message, every
// 20-byte output report goes to the device function, and each input report
// it returns is sent to every connection open at that moment, as a HID stack
// queues input reports for every open handle.
//
// Single-threaded: the owner polls the descriptors from pollFds() together
// with its own and hands the results back to service().
#pragma once

#include <poll.h>

#include <array>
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

    // The descriptors to watch now: the listener and every connection.
    void appendPollFds(std::vector<pollfd>& fds) const;
    // Serves the poll results of the descriptors that appendPollFds gave.
    void service(const pollfd* fds, std::size_t count);

private:
    void acceptAll();
    void serveConnection(int fd, short revents);
    void reply(const Report& input);
    void broadcast(const Report& input);
    void drop(int fd);

    const std::string path_;
    const std::array<std::uint8_t, 4> greeting_;
    const Device device_;
    int listener_ = -1;
    std::set<int> connections_;
    DelayedReplies delayed_;
};

}  // namespace norvik::sim
