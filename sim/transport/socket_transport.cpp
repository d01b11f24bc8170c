#include "socket_transport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvik::sim {
namespace {

constexpr int kBacklog = SOMAXCONN;
constexpr std::size_t kMaxMessage = 20;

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

}  // namespace

bool SocketTransport::listen(std::string& error) {
    if (listening()) return true;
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

void SocketTransport::stop() {
    for (const int fd : connections_) ::close(fd);
    connections_.clear();
    acceptPaused_ = false;
    if (listener_ < 0) return;
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
}

// Without blocking; a full queue drops the message.
bool SocketTransport::send(Connection connection, const std::uint8_t* data, std::size_t size) {
    const int fd = static_cast<int>(connection);
    for (;;) {
        if (::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void SocketTransport::close(Connection connection) { drop(static_cast<int>(connection)); }

void SocketTransport::appendPollFds(std::vector<pollfd>& fds) const {
    if (listener_ >= 0 && !acceptPaused_) fds.push_back({listener_, POLLIN, 0});
    for (const int fd : connections_) fds.push_back({fd, POLLIN | POLLRDHUP, 0});
}

// Connections first: serving one may close others, never open any, so a
// descriptor number is not reused before the listener's turn comes.
void SocketTransport::service(const pollfd* fds, std::size_t count, Events& events) {
    if (acceptPaused_ && std::chrono::steady_clock::now() - pausedAt_ >= std::chrono::milliseconds(kAcceptRetryMs))
        acceptPaused_ = false;
    bool listenerReady = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == listener_) {
            listenerReady = true;
        } else if (connections_.count(fds[i].fd) != 0) {
            serveConnection(fds[i].fd, fds[i].revents, events);
        }
    }
    if (listenerReady && listening()) acceptAll(events);
}

void SocketTransport::acceptAll(Events& events) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting();
            return;  // EAGAIN: all taken; anything else: try again at the next poll
        }
        connections_.insert(fd);
        if (!events.accepted(static_cast<Connection>(fd))) drop(fd);  // the client sees the hang-up at once
    }
}

// One message per turn; the poll is level-triggered, so the rest waits for
// the next turn. recv gives 0 for an empty message and for the end of the
// connection alike; only the hang-up tells them apart.
void SocketTransport::serveConnection(int fd, short revents, Events& events) {
    if ((revents & POLLIN) == 0) {
        drop(fd);
        events.closed(static_cast<Connection>(fd));
        return;
    }
    std::uint8_t message[kMaxMessage + 1];  // one byte more: a longer message shows as too long
    const ssize_t got = ::recv(fd, message, sizeof message, MSG_DONTWAIT);
    if ((got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) ||
        (got == 0 && (revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)) {
        drop(fd);
        events.closed(static_cast<Connection>(fd));
        return;
    }
    if (got >= 0) events.received(static_cast<Connection>(fd), message, static_cast<std::size_t>(got));
}

// A closed connection frees a descriptor: the listener is polled again.
void SocketTransport::drop(int fd) {
    if (connections_.erase(fd) == 0) return;
    ::close(fd);
    acceptPaused_ = false;
}

// Level-triggered, a listener whose clients cannot be accepted would wake
// the poll at once, every time.
void SocketTransport::pauseAccepting() {
    acceptPaused_ = true;
    pausedAt_ = std::chrono::steady_clock::now();
}

}  // namespace norvik::sim
