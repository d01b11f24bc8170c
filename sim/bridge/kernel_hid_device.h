// The kernel side of a bridge: a HID device that the running kernel sees as
// an encoder plugged in, played from user space. Two kinds exist: a uhid
// device (the HID core's own virtual devices, below USB) and a USB gadget
// (a real USB device on a device controller, found by usbhid on the host
// side). Both carry the encoder's report descriptor, so that hidraw reads
// and writes 20-byte reports with report ID 1 in byte 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvik::sim {

constexpr std::size_t kEncoderReportSize = 20;  // report ID 1 included
constexpr std::uint8_t kEncoderReportId = 1;

// The encoder's report descriptor: vendor page, report ID 1 with 19 data
// bytes in each direction.
const std::vector<std::uint8_t>& encoderReportDescriptor();

struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;  // the kernel shows "MANUFACTURER PRODUCT" as the HID device's name
    std::string product;
    std::string uniq;  // identifies this device in sysfs (HID_UNIQ; a USB device's serial number)
};

// What one read of the device brought.
struct DeviceEvent {
    enum class Kind {
        Output,  // an output report written by a host program: `data`
        Other,   // nothing for the bridge (uhid's start, stop, open, close)
        Closed,  // the device's file failed or ended
    };
    Kind kind = Kind::Other;
    std::vector<std::uint8_t> data;
};

class KernelHidDevice {
public:
    KernelHidDevice() = default;
    virtual ~KernelHidDevice() = default;
    KernelHidDevice(const KernelHidDevice&) = delete;
    KernelHidDevice& operator=(const KernelHidDevice&) = delete;

    // Plugs the device in; false with a reason.
    virtual bool create(const DeviceIdentity& identity, std::string& error) = 0;
    // Pulls it out: a pending hidraw read fails at once.
    virtual void destroy() = 0;
    virtual bool created() const = 0;

    // The descriptor to poll (-1 when not created) and the events to poll it for.
    virtual int fd() const = 0;
    virtual short pollEvents() const = 0;
    // One event; call when fd() is readable.
    virtual DeviceEvent readEvent() = 0;
    // One input report for every open hidraw handle; false when it was dropped.
    virtual bool sendInput(const std::uint8_t* data, std::size_t size) = 0;
    // Passes on input reports held back; call when fd() is writable.
    virtual void flushInput() {}

    // The hidraw node the kernel made for this device ("/dev/hidrawN"), or an
    // empty text while there is none.
    virtual std::string hidrawNode() const = 0;
    // Where the device lives beside its node, for people ("" when nothing to say).
    virtual std::string placeText() const { return {}; }
    // What the kind of device needs when create() fails.
    virtual std::string requirements() const = 0;
};

// The hidraw node whose HID device has this HID_UNIQ, or an empty text.
std::string hidrawNodeWithUniq(const std::string& uniq);

}  // namespace norvik::sim
