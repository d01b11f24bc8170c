// A USB device of the running kernel, played from user space as a USB
// gadget made through configfs: one HID function with the encoder's report
// descriptor, full speed, bound to a USB device controller. On a machine
// whose controller is dummy_hcd (a virtual host and device controller pair)
// the kernel's own USB host stack enumerates it and usbhid makes its hidraw
// node, as for an encoder on a real USB port; /dev/hidgN is the device's
// side of its interrupt endpoints.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "kernel_hid_device.h"

namespace norvik::sim {

class UsbGadget final : public KernelHidDevice {
public:
    // `controller`: the device controller to bind to (a name in
    // /sys/class/udc); empty for the first one no gadget uses.
    explicit UsbGadget(std::string controller = {}) : wantedController_(std::move(controller)) {}
    ~UsbGadget() override { destroy(); }

    // Makes the gadget and binds it: the host sees it plugged in. `uniq`
    // is its serial number and names its configfs directory.
    bool create(const DeviceIdentity& identity, std::string& error) override;
    // Unbinds the gadget and removes it; returns once the host has let go
    // of it (its hidraw node is gone), or after a few seconds.
    void destroy() override;
    bool created() const override { return !gadget_.empty(); }

    int fd() const override { return fd_; }
    short pollEvents() const override;
    DeviceEvent readEvent() override;
    // The function takes one report at a time; the next ones wait in a
    // short queue until the host has polled the previous one.
    bool sendInput(const std::uint8_t* data, std::size_t size) override;
    void flushInput() override;

    std::string hidrawNode() const override;
    std::string placeText() const override;
    std::string requirements() const override;

    // The gadget's configfs directory; writing an empty line to its UDC
    // file unplugs it, the controller's name plugs it in again.
    const std::string& directory() const { return gadget_; }
    const std::string& controller() const { return controller_; }

private:
    bool build(const DeviceIdentity& identity, std::string& error);
    bool bind(std::string& error);
    bool openFunctionNode(std::string& error);
    // Until `node` (the device's hidraw node before the unbind) is gone.
    void waitUntilHostLetGo(const std::string& node) const;
    // Writes one held report; false when the function is busy.
    bool writeHeld();

    const std::string wantedController_;
    std::string gadget_;      // empty when there is no gadget
    std::string controller_;  // the controller it was bound to
    std::string uniq_;
    int fd_ = -1;
    std::deque<std::vector<std::uint8_t>> held_;
};

}  // namespace norvik::sim
