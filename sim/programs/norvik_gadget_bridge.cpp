// norvik-gadget-bridge: makes a running norvik-encoder-sim (or any virtual
// HID interface) a USB device: a configfs USB gadget with one HID function,
// served through its /dev/hidgN. On a machine with dummy_hcd the kernel's USB
// host stack finds it on the virtual bus and usbhid makes its hidraw node,
// so that the library's hidraw backend talks to it over USB: interrupt
// endpoints, the report ID on the wire, USB disconnects.
//
//     norvik-gadget-bridge (--dir DIR [--name NAME] | SOCKET) [--vid HEX] [--pid HEX] [--udc NAME]
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "hid_bridge.h"
#include "usb_gadget.h"

int main(int argc, char** argv) {
    std::string controller;
    const norvik::sim::BridgeProgram program{
        "norvik-gadget-bridge",
        "Makes a running norvik-encoder-sim a USB device: a USB HID gadget on a device controller.",
        "encoder (norvik-gadget-bridge)",
        [&controller](CLI::App& app) {
            app.add_option("--udc", controller,
                           "the USB device controller to plug into (a name in /sys/class/udc); default: the first "
                           "free one");
        },
        [&controller] { return std::make_unique<norvik::sim::UsbGadget>(controller); },
    };
    return norvik::sim::runBridge(argc, argv, program);
}
