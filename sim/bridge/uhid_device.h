// A HID device of the running kernel, played from user space through
// /dev/uhid: the kernel's HID stack (hid-generic, hidraw) sees it like a USB
// device that was plugged in, and destroying it is like pulling it out.
#pragma once

#include <string>

#include "kernel_hid_device.h"

namespace norvik::sim {

class UhidDevice final : public KernelHidDevice {
public:
    UhidDevice() = default;
    ~UhidDevice() override { destroy(); }

    // Opens /dev/uhid and creates the device (bus USB); false with a reason.
    bool create(const DeviceIdentity& identity, std::string& error) override;
    // Removes the device from the kernel; a pending hidraw read fails at once.
    void destroy() override;
    bool created() const override { return fd_ >= 0; }

    int fd() const override { return fd_; }
    short pollEvents() const override;
    // Report requests of the kernel (get and set feature reports) are
    // refused here and come back as Other.
    DeviceEvent readEvent() override;
    // Queued by the kernel for every open hidraw handle.
    bool sendInput(const std::uint8_t* data, std::size_t size) override;

    std::string hidrawNode() const override;
    std::string requirements() const override;

private:
    bool writeEvent(const void* event, std::size_t size);

    int fd_ = -1;
    std::string uniq_;
};

}  // namespace norvik::sim
