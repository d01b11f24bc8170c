// Virtual HID interfaces: the Unix-domain SOCK_SEQPACKET sockets of one
// directory, each played by a process that acts as a HID device. A device
// greets every connection with one 4-byte attribute message (vendor and
// product identifier, low byte first) and then exchanges 20-byte reports.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/platform/hid_platform.h"
#include "link/platform/deadline_posix.h"
#include "link/platform/kept_file_posix.h"
#include "link/platform/system_error.h"
#include "link/platform/virtual_interfaces.h"

namespace norvik::link {
namespace {

constexpr int kAttributeWaitMs = 1000;
constexpr std::size_t kAttributeSize = 4;
// How long a write may wait for room in the device's queue before the report
// is dropped: a failed write.
constexpr int kSendWaitMs = 1000;

// Waits for `events` on fd until the deadline; the revents, or 0 on time-out.
short waitFor(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready > 0) return waiting.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

using virtual_hid::Message;

// One message from the device before the deadline. Callers pass a buffer one
// byte longer than what they expect, so a cut message still shows as too long.
Message receiveMessage(int fd, std::uint8_t* buffer, std::size_t capacity, SteadyClock::time_point deadline) {
    for (;;) {
        const short revents = waitFor(fd, POLLIN | POLLRDHUP, deadline);
        if (revents == 0) return {Message::TimedOut, 0};
        if ((revents & POLLIN) == 0) return {Message::Closed, 0};

        const ssize_t got = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return {Message::Closed, 0};
        }
        // recv gives 0 both for an empty message and for the end of the
        // connection; only the hang-up tells them apart.
        if (got == 0 && (revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) return {Message::Closed, 0};
        return {Message::Arrived, static_cast<std::size_t>(got)};
    }
}

// A connection to the socket at `path`, or -1 with errno set.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Non-blocking, so a device that never accepts cannot stall the connect.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int failed = errno;
        ::close(fd);
        errno = failed;
        return -1;
    }
    return fd;
}

// The greeting: exactly one 4-byte message, vendor then product, low byte first.
bool receiveAttributes(int fd, HidAttributes& out) {
    std::uint8_t message[kAttributeSize + 1];
    const Message got = receiveMessage(fd, message, sizeof message, deadlineIn(kAttributeWaitMs));
    if (got.kind != Message::Arrived || got.length != kAttributeSize) return false;
    out.vendorId = static_cast<std::uint16_t>(message[0] | message[1] << 8);
    out.productId = static_cast<std::uint16_t>(message[2] | message[3] << 8);
    return true;
}

// The directory's entries but . and .., in plain byte order, at most the
// first kMaxInterfaceMembers of them. A missing or unreadable directory has
// none; `error` then says why.
std::vector<std::string> directoryEntries(const std::string& directory, int& error) {
    std::vector<std::string> names;
    error = 0;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    } else {
        error = errno;
    }
    return virtual_hid::walkOrder(std::move(names));
}

class VirtualHidPlatform final : public HidPlatform {
public:
    explicit VirtualHidPlatform(std::string directory) : directory_(std::move(directory)) {}

    // Every entry of the directory, in walk order (virtual_interfaces.h);
    // opening tells the sockets from the rest.
    WalkEnd walkInterfaces(const InterfaceVisitor& visit) override {
        int error = 0;
        const std::vector<std::string> entries = directoryEntries(directory_, error);
        if (error != 0) return {false, -1, errnoError(error, directory_)};
        for (const std::string& entry : entries)
            if (visit(directory_ + "/" + entry)) break;
        return {};
    }

    HidHandle openDevice(const std::string& path) override { return openInterface(path); }

    bool attributes(HidHandle device, HidAttributes& out) override {
        std::lock_guard<std::mutex> guard(lock_);
        const auto known = connections_.find(device);
        if (known == connections_.end()) return false;
        out = known->second.greeting;
        return true;
    }

    // Each open is a connection of its own, which receives the input
    // reports sent from now on.
    HidHandle openReadHandle(const std::string& path) override { return openInterface(path); }

    bool write(HidHandle device, const std::uint8_t* report) override {
        const int fd = static_cast<int>(device);
        const auto deadline = deadlineIn(kSendWaitMs);
        for (;;) {
            if (::send(fd, report, kReportSize, MSG_NOSIGNAL) >= 0) return true;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                setError(errnoError(errno, {}));
                return false;
            }
            if ((waitFor(fd, POLLOUT, deadline) & POLLOUT) == 0) {
                setError(backendError(EAGAIN, "the device took no report for 1 s", {}));
                return false;
            }
        }
    }

    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        const int fd = static_cast<int>(readHandle);
        const auto deadline = deadlineIn(waitMs);
        const ReadOutcome outcome = virtual_hid::readReport(
            [&](std::uint8_t* message, std::size_t capacity) {
                return receiveMessage(fd, message, capacity, deadline);
            },
            report);
        if (outcome == ReadOutcome::Failed)
            setError(backendError(ECONNRESET, "the device closed its connection", {}));
        return outcome;
    }

    // Nothing is left pending: every read completes or ends inside read().
    void cancel(HidHandle) override {}

    // The same socket file is at the path (a device that stopped and
    // listens again made a new one) and the device has not closed the
    // connection.
    bool stillServes(HidHandle handle, const std::string& path) override {
        std::optional<FileIdentity> file;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto known = connections_.find(handle);
            if (known == connections_.end()) return false;
            file = known->second.file;
        }
        return stillServesPath(file, static_cast<int>(handle), path);
    }

    // Every interface of the directory shares one lock: the directory.
    std::string lockName(const std::string&) override { return directory_; }

    std::string where() const override { return " in " + directory_ + " (NORVIK_VIRTUAL_HID_DIR)"; }

    SystemError lastError() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return lastError_;
    }

    void close(HidHandle handle) override {
        if (handle == kNoHandle) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            connections_.erase(handle);
        }
        ::close(static_cast<int>(handle));
    }

private:
    // A connection that has greeted with its attributes, or kNoHandle: not a
    // socket, refused (a socket the user may not connect to among them: its
    // error says so), silent, or a greeting of the wrong length.
    HidHandle openInterface(const std::string& path) {
        const int fd = connectTo(path);
        if (fd < 0) {
            setError(errnoError(errno, path));
            return kNoHandle;
        }
        HidAttributes greeting;
        if (!receiveAttributes(fd, greeting)) {
            ::close(fd);
            setError(backendError(EPROTO, "no 4-byte greeting came within 1 s", path));
            return kNoHandle;
        }
        const HidHandle handle = static_cast<HidHandle>(fd);
        const std::optional<FileIdentity> file = fileAt(path);
        std::lock_guard<std::mutex> guard(lock_);
        connections_[handle] = Connection{greeting, file};
        return handle;
    }

    void setError(SystemError error) {
        std::lock_guard<std::mutex> guard(lock_);
        lastError_ = std::move(error);
    }

    // What a connection was greeted with, and the socket file it reached.
    struct Connection {
        HidAttributes greeting;
        std::optional<FileIdentity> file;
    };

    const std::string directory_;
    mutable std::mutex lock_;
    std::map<HidHandle, Connection> connections_;
    SystemError lastError_;
};

}  // namespace

HidPlatform& virtualHidPlatform(const std::string& directory) {
    return virtual_hid::backendFor<VirtualHidPlatform, std::mutex>(directory);
}

}  // namespace norvik::link
