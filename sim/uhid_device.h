// A HID device of the running kernel, played from user space through
// /dev/uhid: the kernel's HID stack (hid-generic, hidraw) sees it like a USB
// device that was plugged in, and destroying it is like pulling it out.
//
// The device has one vendor-defined input and one output report, both with
// report ID 1 and 19 data bytes, so that hidraw reads and writes 20 bytes
// with the report ID as byte 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik::sim {

struct UhidIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string name;  // the product name the kernel shows
    std::string uniq;  // identifies this device in sysfs (HID_UNIQ)
};

// What one read from /dev/uhid brought.
struct UhidEvent {
    enum class Kind {
        Output,  // an output report written by a host program: `data`
        Other,   // start, stop, open, close: nothing to do
        Closed,  // /dev/uhid failed or ended
    };
    Kind kind = Kind::Other;
    std::vector<std::uint8_t> data;
};

class UhidDevice {
public:
    static constexpr std::size_t kReportSize = 20;
    static constexpr std::uint8_t kReportId = 1;

    UhidDevice() = default;
    ~UhidDevice() { destroy(); }
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;
    UhidDevice(UhidDevice&& other) noexcept;
    UhidDevice& operator=(UhidDevice&& other) noexcept;

    // Opens /dev/uhid and creates the device; false with a reason.
    bool create(const UhidIdentity& identity, std::string& error);
    // Removes the device from the kernel; a pending hidraw read fails at once.
    void destroy();
    bool created() const { return fd_ >= 0; }

    // The descriptor to poll for events (-1 when not created).
    int fd() const { return fd_; }
    // One event; call when fd() is readable. Report requests of the kernel
    // (get and set feature reports) are refused here and come back as Other.
    UhidEvent readEvent();
    // One input report: queued by the kernel for every open hidraw handle.
    bool sendInput(const std::uint8_t* data, std::size_t size);

    // The hidraw node the kernel made for this device ("/dev/hidrawN"), or
    // an empty text while it has not appeared yet.
    std::string hidrawNode() const;

private:
    bool writeEvent(const void* event, std::size_t size);

    int fd_ = -1;
    std::string uniq_;
};

}  // namespace norvik::sim
