#include "uhid_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace norvik::sim {
namespace {

constexpr const char* kUhidPath = "/dev/uhid";
constexpr const char* kHidrawClass = "/sys/class/hidraw";
constexpr const char* kDeviceDirectory = "/dev/";
constexpr std::uint16_t kBusUsb = 0x03;

// Vendor page, one application collection; report ID 1 carries 19 bytes in
// each direction, so a hidraw report is 20 bytes with the ID in byte 0.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (application)
    0x85, 0x01,        //   Report ID (1)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8 bits)
    0x95, 0x13,        //   Report Count (19)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (data, variable, absolute)
    0x95, 0x13,        //   Report Count (19)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (data, variable, absolute)
    0xC0,              // End Collection
};

// Copies a text into a fixed, zero-terminated field of a uhid request.
template <std::size_t N>
void copyText(std::uint8_t (&field)[N], const std::string& text) {
    // Longer text is cut to leave room for the zero: a 128-byte field keeps at most 127 bytes.
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

bool ueventHasLine(const std::string& path, const std::string& wanted) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line == wanted) return true;
    return false;
}

}  // namespace

UhidDevice::UhidDevice(UhidDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), uniq_(std::move(other.uniq_)) {}

UhidDevice& UhidDevice::operator=(UhidDevice&& other) noexcept {
    if (this != &other) {
        destroy();
        fd_ = std::exchange(other.fd_, -1);
        uniq_ = std::move(other.uniq_);
    }
    return *this;
}

bool UhidDevice::create(const UhidIdentity& identity, std::string& error) {
    destroy();
    fd_ = ::open(kUhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = std::string("cannot open ") + kUhidPath + ": " + std::strerror(errno);
        return false;
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& request = event.u.create2;
    copyText(request.name, identity.name);
    copyText(request.phys, "norvik-uhid");
    copyText(request.uniq, identity.uniq);
    request.rd_size = sizeof kReportDescriptor;
    request.bus = kBusUsb;
    request.vendor = identity.vendorId;
    request.product = identity.productId;
    std::memcpy(request.rd_data, kReportDescriptor, sizeof kReportDescriptor);
    if (!writeEvent(&event, sizeof event)) {
        error = std::string("cannot create the device: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    uniq_ = identity.uniq;
    return true;
}

// Closing /dev/uhid destroys the device as well; the explicit request makes
// the order plain.
void UhidDevice::destroy() {
    if (fd_ < 0) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    // This request has no payload, so the type alone is enough. A failed write is ignored because
    // the close removes the device anyway.
    writeEvent(&event, sizeof event.type);
    ::close(fd_);
    fd_ = -1;
}

UhidEvent UhidDevice::readEvent() {
    uhid_event event{};
    ssize_t got;
    do {
        got = ::read(fd_, &event, sizeof event);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (got < static_cast<ssize_t>(sizeof event.type)) return {UhidEvent::Kind::Closed, {}};

    switch (event.type) {
        case UHID_OUTPUT: {
            const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
            return {UhidEvent::Kind::Output, std::vector<std::uint8_t>(event.u.output.data, event.u.output.data + size)};
        }
        case UHID_GET_REPORT: {
            // No feature reports: the request fails at once instead of
            // letting the kernel wait for its time-out.
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            writeEvent(&reply, sizeof reply);
            return {};
        }
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            writeEvent(&reply, sizeof reply);
            return {};
        }
        default:
            return {};
    }
}

bool UhidDevice::sendInput(const std::uint8_t* data, std::size_t size) {
    // The limit protects the copy below and keeps the size within its 16-bit field.
    if (fd_ < 0 || size > UHID_DATA_MAX) return false;
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(size);
    std::memcpy(event.u.input2.data, data, size);
    return writeEvent(&event, sizeof event);
}

std::string UhidDevice::hidrawNode() const {
    if (fd_ < 0 || uniq_.empty()) return {};
    DIR* dir = ::opendir(kHidrawClass);
    if (dir == nullptr) return {};
    std::string node;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("hidraw", 0) != 0) continue;
        if (!ueventHasLine(std::string(kHidrawClass) + "/" + name + "/device/uevent", "HID_UNIQ=" + uniq_)) continue;
        struct stat info {};
        if (::stat((kDeviceDirectory + name).c_str(), &info) == 0) node = kDeviceDirectory + name;
        break;
    }
    ::closedir(dir);
    return node;
}

bool UhidDevice::writeEvent(const void* event, std::size_t size) {
    ssize_t written;
    do {
        written = ::write(fd_, event, size);
    } while (written < 0 && errno == EINTR);
    // A partly written record counts as failure too; after a failed write errno is still set for
    // create() to report.
    return written == static_cast<ssize_t>(size);
}

}  // namespace norvik::sim
