// Linux HID backend: the hidraw nodes of the kernel's HID stack.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>

#include "link/platform/hid_platform.h"

namespace norvik::link {
namespace {

constexpr const char* kDeviceDirectory = "/dev";
constexpr const char* kNodePrefix = "hidraw";
// A numbered report arrives with its identifier; a larger buffer keeps a
// longer report from being cut where the link would not notice.
constexpr std::size_t kReadCapacity = 64;

using SteadyClock = std::chrono::steady_clock;

// The node number of "hidrawN", or -1 for any other name.
long nodeNumber(const char* name) {
    const std::size_t prefix = std::strlen(kNodePrefix);
    if (std::strncmp(name, kNodePrefix, prefix) != 0) return -1;
    const char* digits = name + prefix;
    if (*digits == '\0') return -1;
    for (const char* p = digits; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return -1;
    errno = 0;
    const long number = std::strtol(digits, nullptr, 10);
    return errno == 0 ? number : -1;
}

// The hidraw nodes present now, in numeric order (hidraw2 before hidraw10).
std::vector<std::string> hidrawNodes() {
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = ::opendir(kDeviceDirectory)) {
        while (const dirent* entry = ::readdir(dir)) {
            const long number = nodeNumber(entry->d_name);
            if (number >= 0) found.emplace_back(number, std::string(kDeviceDirectory) + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    if (found.size() > static_cast<std::size_t>(kMaxInterfaceMembers)) found.resize(kMaxInterfaceMembers);

    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& node : found) paths.push_back(std::move(node.second));
    return paths;
}

HidHandle openNode(const std::string& path, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), mode | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoHandle : static_cast<HidHandle>(fd);
}

int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class HidrawPlatform final : public HidPlatform {
public:
    void beginEnumeration() override { nodes_ = hidrawNodes(); }

    MemberLookup member(int index, std::string& path) override {
        if (index < 0 || static_cast<std::size_t>(index) >= nodes_.size()) return MemberLookup::NoInterface;
        path = nodes_[static_cast<std::size_t>(index)];
        return MemberLookup::Found;
    }

    void endEnumeration() override { nodes_.clear(); }

    // A node that cannot be opened (permissions, unplugged meanwhile) is
    // passed over by the walk.
    HidHandle openDevice(const std::string& path) override { return openNode(path, O_RDWR); }

    bool attributes(HidHandle device, HidAttributes& out) override {
        hidraw_devinfo info{};
        if (::ioctl(static_cast<int>(device), HIDIOCGRAWINFO, &info) < 0) return false;
        out.vendorId = static_cast<std::uint16_t>(info.vendor);
        out.productId = static_cast<std::uint16_t>(info.product);
        return true;
    }

    // A fresh descriptor at every connect: hidraw queues input reports per
    // open file, so a late reply to an earlier command never reaches it.
    HidHandle openReadHandle(const std::string& path) override { return openNode(path, O_RDONLY); }

    void write(HidHandle device, const std::uint8_t* report) override {
        ssize_t written;
        do {
            written = ::write(static_cast<int>(device), report, kReportSize);
        } while (written < 0 && errno == EINTR);
    }

    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        const int fd = static_cast<int>(readHandle);
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
        for (;;) {
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, remainingMs(deadline));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return ReadOutcome::Failed;
            }
            if (ready == 0) return ReadOutcome::TimedOut;
            if ((waiting.revents & POLLIN) == 0) return ReadOutcome::Failed;  // POLLHUP, POLLERR, POLLNVAL

            std::uint8_t incoming[kReadCapacity];
            const ssize_t got = ::read(fd, incoming, sizeof incoming);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return ReadOutcome::Failed;
            std::memcpy(report, incoming, std::min<std::size_t>(static_cast<std::size_t>(got), kReportSize));
            return ReadOutcome::Report;
        }
    }

    // Nothing is left pending: every read completes or ends inside read().
    void cancel(HidHandle) override {}

    void close(HidHandle handle) override {
        if (handle != kNoHandle) ::close(static_cast<int>(handle));
    }

private:
    std::vector<std::string> nodes_;
};

}  // namespace

HidPlatform& nativeHidPlatform() {
    static HidrawPlatform hidraw;
    return hidraw;
}

}  // namespace norvik::link
