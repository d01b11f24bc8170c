#include "uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace norvik::sim {
namespace {

constexpr const char* kUhidPath = "/dev/uhid";
constexpr std::uint16_t kBusUsb = 0x03;

// Copies a text into a fixed, zero-terminated field of a uhid request.
template <std::size_t N>
void copyText(std::uint8_t (&field)[N], const std::string& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

// The name the kernel shows, as it makes it for a USB device.
std::string deviceName(const DeviceIdentity& identity) {
    return identity.manufacturer.empty() ? identity.product : identity.manufacturer + " " + identity.product;
}

}  // namespace

bool UhidDevice::create(const DeviceIdentity& identity, std::string& error) {
    destroy();
    fd_ = ::open(kUhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = std::string("cannot open ") + kUhidPath + ": " + std::strerror(errno);
        return false;
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& request = event.u.create2;
    copyText(request.name, deviceName(identity));
    copyText(request.phys, "norvik-uhid");
    copyText(request.uniq, identity.uniq);
    const std::vector<std::uint8_t>& descriptor = encoderReportDescriptor();
    request.rd_size = static_cast<std::uint16_t>(descriptor.size());
    request.bus = kBusUsb;
    request.vendor = identity.vendorId;
    request.product = identity.productId;
    std::memcpy(request.rd_data, descriptor.data(), descriptor.size());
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
    writeEvent(&event, sizeof event.type);
    ::close(fd_);
    fd_ = -1;
}

DeviceEvent UhidDevice::readEvent() {
    uhid_event event{};
    ssize_t got;
    do {
        got = ::read(fd_, &event, sizeof event);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (got < static_cast<ssize_t>(sizeof event.type)) return {DeviceEvent::Kind::Closed, {}};

    switch (event.type) {
        case UHID_OUTPUT: {
            const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
            return {DeviceEvent::Kind::Output, std::vector<std::uint8_t>(event.u.output.data, event.u.output.data + size)};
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
    if (fd_ < 0 || size > UHID_DATA_MAX) return false;
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(size);
    std::memcpy(event.u.input2.data, data, size);
    return writeEvent(&event, sizeof event);
}

short UhidDevice::pollEvents() const { return POLLIN; }

std::string UhidDevice::hidrawNode() const { return fd_ < 0 ? std::string() : hidrawNodeWithUniq(uniq_); }

std::string UhidDevice::requirements() const {
    return "it takes the uhid module and write access to /dev/uhid, as a rule root's";
}

bool UhidDevice::writeEvent(const void* event, std::size_t size) {
    ssize_t written;
    do {
        written = ::write(fd_, event, size);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(size);
}

}  // namespace norvik::sim
