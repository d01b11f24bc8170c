// norvik-uhid-bridge: makes a running norvik-encoder-sim (or any virtual HID
// interface) a HID device of the kernel through /dev/uhid, so that hidraw
// programs, the library's own hidraw backend included, talk to it like to a
// USB encoder.
//
//     norvik-uhid-bridge (--dir DIR [--name NAME] | SOCKET) [--vid HEX] [--pid HEX]
#include <memory>

#include "hid_bridge.h"
#include "uhid_device.h"

int main(int argc, char** argv) {
    const norvik::sim::BridgeProgram program{
        "norvik-uhid-bridge",
        "Makes a running norvik-encoder-sim a kernel HID device through /dev/uhid.",
        "encoder (norvik-uhid-bridge)",
        nullptr,
        [] { return std::make_unique<norvik::sim::UhidDevice>(); },
    };
    return norvik::sim::runBridge(argc, argv, program);
}
