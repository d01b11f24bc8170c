/*
 * Runs the simulator and a bridge as two child processes and reads the bridge's output to learn
 * which hidraw node, and for a gadget which configfs directory and controller, the device got. The
 * constructor starts the simulator first, since the bridge is handed the socket path that start
 * yields. Each wait takes at most one bridge line, so callers must wait in the order in which the
 * bridge reports events; an extra or skipped wait reads the wrong line.
 */
#include "support/bridged_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif
#ifndef NORVIK_UHID_BRIDGE_PATH
#error "the build must define NORVIK_UHID_BRIDGE_PATH"
#endif
#ifndef NORVIK_GADGET_BRIDGE_PATH
#error "the build must define NORVIK_GADGET_BRIDGE_PATH"
#endif

namespace norvik::test {
namespace {

constexpr const char* kNodePrefix = "/dev/hidraw";
constexpr const char* kGadgetMarker = ", gadget ";
constexpr const char* kControllerMarker = " on ";

struct TransportTraits {
    const char* name;
    const char* bridgeVariable;  // where the bridge program is, in the test machine
    const char* bridgeBuilt;
    const char* marker;  // the bridge's lines begin with it
};

const TransportTraits& traits(Transport transport) {
    static const TransportTraits table[] = {
        {"uhid", "NORVIK_UHID_BRIDGE", NORVIK_UHID_BRIDGE_PATH, "norvik-uhid-bridge: "},
        {"usb", "NORVIK_GADGET_BRIDGE", NORVIK_GADGET_BRIDGE_PATH, "norvik-gadget-bridge: "},
    };
    // The rows of the table must stay in this order: Uhid takes the first, and the other transport
    // the second.
    return table[transport == Transport::Uhid ? 0 : 1];
}

// The programs may be moved (into the test machine); the environment says where.
std::string programPath(const char* variable, const char* builtPath) {
    const char* path = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return path != nullptr && *path != '\0' ? path : builtPath;
}

// Writes one line to a sysfs or configfs attribute.
bool writeAttribute(const std::string& path, const std::string& value) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    const bool written = std::fputs(value.c_str(), file) >= 0;
    // The value is buffered, so a refusal by the kernel may show only when fclose flushes it. The
    // close stands first in the condition so that it also happens after a failed fputs.
    return std::fclose(file) == 0 && written;
}

}  // namespace

// The code is made at the first call only. That call must come before a simulator is started,
// because a child process gets its environment at its start.
const std::string& useRandomLoginCode() {
    static const std::string code = [] {
        std::random_device random;
        char text[9];
        // Eight digits and the terminator fill the nine bytes exactly; 0x2F becomes "0000002F".
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(random()));
        ::setenv("NORVIK_CARD_LOGIN_CODE", text, 1);
        return std::string(text);
    }();
    return code;
}

const char* transportName(Transport transport) { return traits(transport).name; }

void PrintTo(Transport transport, std::ostream* out) { *out << transportName(transport); }

BridgedEncoder::BridgedEncoder(Transport transport, const std::string& directory, const std::string& wristband,
                               std::vector<std::string> bridgeIds)
    : transport_(transport),
      bridgeIds_(std::move(bridgeIds)),
      sim_(programPath("NORVIK_ENCODER_SIM", NORVIK_ENCODER_SIM_PATH)) {
    // The simulator takes the card-login code from the environment, as the library does.
    started_ = sim_.start(directory) && sim_.command("place guest " + wristband).rfind("ok", 0) == 0 && startBridge();
}

// The bridge stops first, while the simulator it was connected to is still running.
BridgedEncoder::~BridgedEncoder() {
    bridge_.stop();
    sim_.stop();
}

bool BridgedEncoder::waitForNode() {
    // Cleared before the wait, so that a failed one leaves no stale node behind.
    node_.clear();
    const std::optional<std::string> line = nextBridgeLine(kPlugWaitMs);
    if (!line || line->rfind(kNodePrefix, 0) != 0) return false;
    // Up to the first space, or the whole line if it has none. For example "/dev/hidraw3 up,
    // gadget /cfg/g1 on udc.0" gives the node /dev/hidraw3, the gadget /cfg/g1 and the controller
    // udc.0.
    node_ = line->substr(0, line->find(' '));
    const std::size_t gadget = line->find(kGadgetMarker);
    if (gadget != std::string::npos) {
        const std::size_t from = gadget + std::string(kGadgetMarker).size();
        const std::size_t on = line->find(kControllerMarker, from);
        // Without a controller part `on` is npos, and the oversized length makes substr take the
        // rest of the line.
        gadget_ = line->substr(from, on - from);
        controller_ = on == std::string::npos ? "" : line->substr(on + std::string(kControllerMarker).size());
    }
    return true;
}

// Can be called again after stopBridge(): the simulator, its socket path and the ids stay the
// same.
bool BridgedEncoder::startBridge() {
    const TransportTraits& bridge = traits(transport_);
    std::vector<std::string> args{sim_.socketPath()};
    args.insert(args.end(), bridgeIds_.begin(), bridgeIds_.end());
    return bridge_.start(programPath(bridge.bridgeVariable, bridge.bridgeBuilt), args, Subprocess::Input::DevNull) &&
           waitForNode();
}

bool BridgedEncoder::unbindGadget() {
    // A newline rather than an empty string, since writing nothing would never reach the
    // attribute. Under uhid gadget_ stays empty and the call fails at once.
    return !gadget_.empty() && writeAttribute(gadget_ + "/UDC", "\n") && waitForGone();
}

bool BridgedEncoder::bindGadget() {
    return !gadget_.empty() && writeAttribute(gadget_ + "/UDC", controller_) && waitForNode();
}

// A line without the bridge's marker is used up all the same, and gives the same empty result as a
// timeout.
std::optional<std::string> BridgedEncoder::nextBridgeLine(int waitMs) {
    const std::string marker = traits(transport_).marker;
    const std::optional<std::string> line = bridge_.readLine(waitMs);
    if (!line || line->rfind(marker, 0) != 0) return std::nullopt;
    return line->substr(marker.size());
}

bool BridgedEncoder::nextLineStartsWith(const std::string& word) {
    const std::optional<std::string> line = nextBridgeLine(kProcessWaitMs);
    return line && line->rfind(word, 0) == 0;
}

}  // namespace norvik::test
