#include "virtual_hid_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace norvik::sim {
namespace {

constexpr int kBacklog = SOMAXCONN;

bool socketAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody listens on any more (its process is gone).
bool isStaleSocket(const sockaddr_un& address) {
    struct stat info {};
    if (::lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    const bool refused = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

// Sends one message without blocking; false when the connection is broken.
// A full queue drops the report, as a HID stack does for a handle nobody reads.
bool sendMessage(int fd, const std::uint8_t* data, std::size_t size) {
    for (;;) {
        if (::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

VirtualHidServer::VirtualHidServer(std::string socketPath, std::uint16_t vendorId, std::uint16_t productId,
                                   Device device)
    : path_(std::move(socketPath)),
      greeting_{static_cast<std::uint8_t>(vendorId & 0xFF), static_cast<std::uint8_t>(vendorId >> 8),
                static_cast<std::uint8_t>(productId & 0xFF), static_cast<std::uint8_t>(productId >> 8)},
      device_(std::move(device)) {}

VirtualHidServer::~VirtualHidServer() { unplug(); }

bool VirtualHidServer::plug(std::string& error) {
    if (plugged()) return true;
    sockaddr_un address;
    if (!socketAddress(path_, address)) {
        error = "socket path too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The errno of the bind (or listen), before anything else can change it.
    const auto bindTo = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    };
    int failure = bindTo();
    if (failure == EADDRINUSE && isStaleSocket(address)) {
        ::unlink(path_.c_str());
        failure = bindTo();
    }
    if (failure == 0 && ::listen(fd, kBacklog) != 0) {
        failure = errno;
        ::unlink(path_.c_str());
    }
    if (failure != 0) {
        error = failure == EADDRINUSE ? "the path is taken (another process serves it?)" : std::strerror(failure);
        ::close(fd);
        return false;
    }
    listener_ = fd;
    return true;
}

void VirtualHidServer::unplug() {
    delayed_.clear();  // an encoder pulled out answers nothing more
    for (const int fd : connections_) ::close(fd);
    connections_.clear();
    acceptPaused_ = false;
    if (listener_ < 0) return;
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
}

void VirtualHidServer::appendPollFds(std::vector<pollfd>& fds) const {
    if (listener_ >= 0 && !acceptPaused_) fds.push_back({listener_, POLLIN, 0});
    for (const int fd : connections_) fds.push_back({fd, POLLIN | POLLRDHUP, 0});
    if (delayed_.pending()) fds.push_back({delayed_.timerFd(), POLLIN, 0});
}

// Connections first: serving one may close others, never open any, so a
// descriptor number is not reused before the listener's turn comes.
void VirtualHidServer::service(const pollfd* fds, std::size_t count) {
    if (acceptPaused_ && std::chrono::steady_clock::now() - pausedAt_ >= std::chrono::milliseconds(kAcceptRetryMs))
        acceptPaused_ = false;
    bool listenerReady = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == listener_) {
            listenerReady = true;
        } else if (fds[i].fd == delayed_.timerFd()) {
            for (const Report& input : delayed_.takeDue()) broadcast(input);
        } else if (connections_.count(fds[i].fd) != 0) {
            serveConnection(fds[i].fd, fds[i].revents);
        }
    }
    if (listenerReady) acceptAll();
}

void VirtualHidServer::acceptAll() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting();
            return;  // EAGAIN: all taken; anything else: try again at the next poll
        }
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);  // the client sees the hang-up at once
            continue;
        }
        if (!sendMessage(fd, greeting_.data(), greeting_.size())) {
            ::close(fd);
            continue;
        }
        connections_.insert(fd);
    }
}

// One message per turn; the poll is level-triggered, so the rest waits for
// the next turn. recv gives 0 for an empty message and for the end of the
// connection alike; only the hang-up tells them apart.
void VirtualHidServer::serveConnection(int fd, short revents) {
    if ((revents & POLLIN) == 0) {
        drop(fd);
        return;
    }
    Report output;
    std::uint8_t message[sizeof output + 1];
    const ssize_t got = ::recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (got < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) drop(fd);
        return;
    }
    if (got == 0 && (revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
        drop(fd);
        return;
    }
    if (static_cast<std::size_t>(got) != output.size()) return;  // not an output report
    std::memcpy(output.data(), message, output.size());
    if (const std::optional<Report> input = device_(output)) reply(*input);
}

void VirtualHidServer::reply(const Report& input) {
    if (delayed_.active()) {
        delayed_.hold(input);
    } else {
        broadcast(input);
    }
}

void VirtualHidServer::broadcast(const Report& input) {
    std::vector<int> broken;
    for (const int fd : connections_)
        if (!sendMessage(fd, input.data(), input.size())) broken.push_back(fd);
    for (const int fd : broken) drop(fd);
}

// A closed connection frees a descriptor: the listener is polled again.
void VirtualHidServer::drop(int fd) {
    connections_.erase(fd);
    ::close(fd);
    acceptPaused_ = false;
}

// Level-triggered, a listener whose clients cannot be accepted would wake
// the poll at once, every time.
void VirtualHidServer::pauseAccepting() {
    acceptPaused_ = true;
    pausedAt_ = std::chrono::steady_clock::now();
}

}  // namespace norvik::sim
