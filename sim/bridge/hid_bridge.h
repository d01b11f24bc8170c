// The serving loop shared by the bridges that make a virtual HID interface
// (a running norvik-encoder-sim, as a rule) a HID device of the kernel:
// norvik-uhid-bridge (a uhid device) and norvik-gadget-bridge (a USB
// gadget). Output reports that host programs write to the device's hidraw
// node go to the interface's socket; its input reports come back to the
// node. When the interface closes the connection (the simulator's "unplug",
// or its end) the device is pulled out and the bridge waits for the
// interface to listen again. SIGINT and SIGTERM pull it out and end the
// bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kernel_hid_device.h"

namespace CLI {
class App;
}

namespace norvik::sim {

struct BridgeProgram {
    const char* name;         // the program's name, first word of its lines
    const char* description;  // for --help
    std::string product;      // the product name of the device
    // Adds the program's own options (may be empty).
    std::function<void(CLI::App&)> addOptions;
    // A fresh device, after the options are parsed.
    std::function<std::unique_ptr<KernelHidDevice>()> makeDevice;
};

// The program's main: options, then serving until a stop signal. The exit
// status: 0 after SIGINT or SIGTERM, 1 on failure, 2 for wrong options.
int runBridge(int argc, char** argv, const BridgeProgram& program);

}  // namespace norvik::sim
