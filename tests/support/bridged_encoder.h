// A simulated encoder as a HID device of the running kernel, for the
// programs that run in the real-kernel test machine (tests/kernel/run.sh):
// norvik-encoder-sim with a guest wristband, made a kernel device by a
// bridge: norvik-uhid-bridge (uhid, below USB) or norvik-gadget-bridge (a USB
// gadget on dummy_hcd, found by usbhid). Needs root.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace norvik::test {

// How a device reaches the kernel's HID core.
enum class Transport { Uhid, Usb };

const char* transportName(Transport transport);
// Test names and failure messages show the transport by its name.
void PrintTo(Transport transport, std::ostream* out);

// One card-login code for the whole run, random, set in the environment
// that the library and every simulator started later share; the same code
// at every call.
const std::string& useRandomLoginCode();

constexpr int kProcessWaitMs = 5000;  // bound of every wait for a process
constexpr int kPlugWaitMs = 15000;    // a USB device is enumerated first, slowly under emulation

class BridgedEncoder {
public:
    // `wristband`: the guest wristband's number as 8 hex digits;
    // `bridgeIds`: --vid/--pid for the kernel device, to disguise the encoder.
    BridgedEncoder(Transport transport, const std::string& directory, const std::string& wristband,
                   std::vector<std::string> bridgeIds = {});
    ~BridgedEncoder();
    BridgedEncoder(const BridgedEncoder&) = delete;
    BridgedEncoder& operator=(const BridgedEncoder&) = delete;

    bool started() const { return started_; }
    const std::string& node() const { return node_; }
    std::string command(const std::string& line) { return sim_.command(line); }

    // The bridge's next line; it names the hidraw node once the device is
    // there (and, for a gadget, where the gadget is).
    bool waitForNode();
    // The bridge pulled the device out after the simulator's "unplug".
    bool waitForUnplugged() { return nextLineStartsWith("unplugged"); }
    // The bridge saw the node go without having pulled the device out.
    bool waitForGone() { return nextLineStartsWith("gone"); }

    // Pulled out and plugged in again by the simulator ("unplug", "plug"),
    // which the bridge follows: true once the node is gone, or back.
    bool unplugBySimulator() { return command("unplug") == "ok: unplugged" && waitForUnplugged(); }
    bool plugBySimulator() { return command("plug").rfind("ok", 0) == 0 && waitForNode(); }

    bool startBridge();
    // SIGTERM: the bridge pulls the device out and ends by itself.
    std::optional<int> stopBridge() { return bridge_.stop(); }

    // A USB gadget unplugged and plugged in the way the kernel sees a cable
    // pulled: unbound from its device controller, bound again.
    bool unbindGadget();
    bool bindGadget();

private:
    std::optional<std::string> nextBridgeLine(int waitMs);
    bool nextLineStartsWith(const std::string& word);

    const Transport transport_;
    const std::vector<std::string> bridgeIds_;
    EncoderSim sim_;
    Subprocess bridge_;
    std::string node_;
    std::string gadget_;      // the gadget's configfs directory (USB only)
    std::string controller_;  // the controller it is bound to
    bool started_ = false;
};

}  // namespace norvik::test
