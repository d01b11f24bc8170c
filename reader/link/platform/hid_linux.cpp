// Linux HID backend: the hidraw nodes of the kernel's HID stack. sysfs lists
// them and names each one's identifiers; the nodes are opened like files.
#include "link/platform/hid_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/platform/deadline_posix.h"
#include "link/platform/kept_file_posix.h"
#include "link/platform/system_error.h"

namespace norvik::link {
namespace {

constexpr const char* kClassDirectory = "/class/hidraw/";
constexpr const char* kUeventFile = "/device/uevent";
constexpr const char* kNodePrefix = "hidraw";
constexpr const char* kHidIdKey = "HID_ID=";
constexpr std::size_t kMaxIdDigits = 8;  // the kernel prints bus:vendor:product as %04X:%08X:%08X
constexpr unsigned long kMaxId = 0xFFFF;
// A numbered report arrives with its identifier. The buffer is larger than
// a report, so that a longer one shows by its length (hidraw cuts a report
// to the buffer it is read into) and is passed over like a shorter one.
constexpr std::size_t kReadCapacity = 64;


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

// The hidraw devices present now, by name, in numeric order (hidraw2 before
// hidraw10); at most the first 128. A kernel without hidraw devices has no
// class directory: that is no error, only an empty list.
std::vector<std::string> hidrawNames(const std::string& sysRoot, int& error) {
    std::vector<std::pair<long, std::string>> found;
    error = 0;
    if (DIR* dir = ::opendir((sysRoot + kClassDirectory).c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const long number = nodeNumber(entry->d_name);
            if (number >= 0) found.emplace_back(number, entry->d_name);
        }
        ::closedir(dir);
    } else if (errno != ENOENT) {
        error = errno;
    }
    std::sort(found.begin(), found.end());
    if (found.size() > static_cast<std::size_t>(kMaxInterfaceMembers)) found.resize(kMaxInterfaceMembers);

    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& node : found) names.push_back(std::move(node.second));
    return names;
}

// One identifier of HID_ID: 1 to 8 hex digits that fit 16 bits.
std::optional<std::uint16_t> parseId(const std::string& field) {
    if (field.empty() || field.size() > kMaxIdDigits ||
        field.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(field.c_str(), nullptr, 16);
    if (value > kMaxId) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The identifiers of the uevent line "HID_ID=BUS:VENDOR:PRODUCT".
std::optional<HidAttributes> parseHidId(const std::string& line) {
    const std::string value = line.substr(std::strlen(kHidIdKey));
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::optional<std::uint16_t> bus = parseId(value.substr(0, first));
    const std::optional<std::uint16_t> vendor = parseId(value.substr(first + 1, second - first - 1));
    const std::optional<std::uint16_t> product = parseId(value.substr(second + 1));
    if (!bus || !vendor || !product) return std::nullopt;
    return HidAttributes{*vendor, *product};
}

// The identifiers of a hidraw device, from its HID device's uevent file.
std::optional<HidAttributes> readHidId(const std::string& ueventPath) {
    std::ifstream in(ueventPath);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kHidIdKey, 0) == 0) return parseHidId(line);
    return std::nullopt;
}

HidHandle openNode(const std::string& path, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), mode | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoHandle : static_cast<HidHandle>(fd);
}

class HidrawPlatform final : public HidPlatform {
public:
    explicit HidrawPlatform(HidrawRoots roots) : roots_(std::move(roots)) {}

    // The hidraw nodes that sysfs lists, in hidrawNames' order; a class
    // directory that cannot be read is a list that cannot be read.
    WalkEnd walkInterfaces(const InterfaceVisitor& visit) override {
        int error = 0;
        const std::vector<std::string> names = hidrawNames(roots_.sys, error);
        if (error != 0) return {false, -1, errnoError(error, roots_.sys + kClassDirectory)};
        for (const std::string& name : names)
            if (visit(roots_.dev + "/" + name)) break;
        return {};
    }

    // A node that cannot be opened (permissions, unplugged meanwhile) is
    // passed over by the walk.
    HidHandle openDevice(const std::string& path) override { return openHandle(path, O_RDWR); }

    // The identifiers sysfs gives for the node that `device` was opened on.
    bool attributes(HidHandle device, HidAttributes& out) override {
        const auto opened = opened_.find(device);
        if (opened == opened_.end()) return false;
        const std::optional<HidAttributes> ids = idsOf(opened->second.name);
        if (!ids) return false;
        out = *ids;
        return true;
    }

    // sysfs names the identifiers of every node, whether or not it can be
    // opened, and without opening it.
    std::optional<HidAttributes> listedIds(const std::string& path) override { return idsOf(nodeName(path)); }

    // A descriptor of its own: hidraw queues input reports per open file,
    // from the open on.
    HidHandle openReadHandle(const std::string& path) override { return openHandle(path, O_RDONLY); }

    // The same node (inode and device number) is at the path, and the device
    // behind the descriptor is still there: hidraw answers POLLHUP and
    // POLLERR once it is gone, and a device plugged in again is another node.
    bool stillServes(HidHandle handle, const std::string& path) override {
        const auto opened = opened_.find(handle);
        return opened != opened_.end() && stillServesPath(opened->second.file, static_cast<int>(handle), path);
    }

    bool write(HidHandle device, const std::uint8_t* report) override {
        ssize_t written;
        do {
            written = ::write(static_cast<int>(device), report, kReportSize);
        } while (written < 0 && errno == EINTR);
        if (written == kReportSize) return true;
        lastError_ = written < 0 ? errnoError(errno, pathOf(device))
                                 : backendError(EIO, "the report was not written whole", pathOf(device));
        return false;
    }

    // A report of another length is another report of the device, not the
    // encoder's reply: it is passed over and the wait goes on.
    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        const int fd = static_cast<int>(readHandle);
        const auto deadline = deadlineIn(waitMs);
        for (;;) {
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, remainingMs(deadline));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return failedRead(errno);
            }
            if (ready == 0) return ReadOutcome::TimedOut;
            if ((waiting.revents & POLLIN) == 0) return failedRead(ENODEV);  // POLLHUP, POLLERR, POLLNVAL

            std::uint8_t incoming[kReadCapacity];
            const ssize_t got = ::read(fd, incoming, sizeof incoming);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got < 0) return failedRead(errno);
            if (got == 0) return failedRead(ENODEV);  // the end of the node: the device is gone
            if (got != kReportSize) continue;
            std::memcpy(report, incoming, kReportSize);
            return ReadOutcome::Report;
        }
    }

    // Nothing is left pending: every read completes or ends inside read().
    void cancel(HidHandle) override {}

    void close(HidHandle handle) override {
        if (handle == kNoHandle) return;
        opened_.erase(handle);
        ::close(static_cast<int>(handle));
    }

    SystemError lastError() const override { return lastError_; }

private:
    // What a handle was opened on: the node's name and its file.
    struct Opened {
        std::string name;  // "hidrawN"
        std::optional<FileIdentity> file;
    };

    HidHandle openHandle(const std::string& path, int mode) {
        const HidHandle handle = openNode(path, mode);
        if (handle == kNoHandle) {
            lastError_ = errnoError(errno, path);
            return kNoHandle;
        }
        opened_[handle] = Opened{nodeName(path), fileOf(static_cast<int>(handle))};
        return handle;
    }

    static std::string nodeName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    std::optional<HidAttributes> idsOf(const std::string& name) const {
        return readHidId(roots_.sys + kClassDirectory + name + kUeventFile);
    }

    // The node a device handle was opened on, for the words of a failure.
    std::string pathOf(HidHandle device) const {
        const auto opened = opened_.find(device);
        return opened == opened_.end() ? std::string() : roots_.dev + "/" + opened->second.name;
    }

    ReadOutcome failedRead(int error) {
        lastError_ = errnoError(error, {});
        return ReadOutcome::Failed;
    }

    const HidrawRoots roots_;
    std::map<HidHandle, Opened> opened_;  // the handles open now
    SystemError lastError_;
};

}  // namespace

std::unique_ptr<HidPlatform> makeHidrawPlatform(HidrawRoots roots) {
    return std::make_unique<HidrawPlatform>(std::move(roots));
}

HidPlatform& nativeHidPlatform() {
    static HidrawPlatform hidraw{HidrawRoots{}};
    return hidraw;
}

}  // namespace norvik::link
