// norvik-uhid-bridge: makes a running norvik-encoder-sim (or any virtual HID
// interface) a HID device of the kernel through /dev/uhid, so that hidraw
// programs, the library's own hidraw backend included, talk to it like to a
// USB encoder.
//
//     norvik-uhid-bridge (--dir DIR [--name NAME] | SOCKET) [--vid HEX] [--pid HEX]
//
// Output reports written to the hidraw node go to the interface's socket;
// its input reports come back as input reports. When the interface closes
// the connection (the simulator's "unplug", or its end) the device is
// destroyed and the bridge waits for the interface to listen again. SIGINT
// and SIGTERM destroy the device and end the bridge.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "stop_signals.h"
#include "uhid_device.h"

namespace {

using norvik::sim::UhidDevice;
using norvik::sim::UhidEvent;
using norvik::sim::UhidIdentity;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProgram = "norvik-uhid-bridge";
constexpr const char* kDefaultName = "encoder";
constexpr const char* kDeviceName = "Norvik encoder (norvik-uhid-bridge)";
constexpr std::size_t kAttributeSize = 4;
constexpr int kAttributeWaitMs = 1000;   // as the library waits for it
constexpr int kReconnectEveryMs = 200;   // while the interface is unplugged
constexpr int kNodeCheckEveryMs = 20;    // while the hidraw node has not appeared
constexpr auto kNodeWait = std::chrono::seconds(5);
constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

struct Options {
    std::string socketPath;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

void say(const std::string& line) { std::cout << kProgram << ": " << line << '\n' << std::flush; }
void complain(const std::string& line) { std::cerr << kProgram << ": " << line << '\n'; }

std::string hex4(std::uint16_t value) {
    std::ostringstream text;
    text << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << value;
    return text.str();
}

// "10C4" or "0x10C4": a 16-bit identifier; an error text otherwise.
std::string parseId(const std::string& text, std::optional<std::uint16_t>& out) {
    const std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return "expected 1 to 4 hexadecimal digits, e.g. 10C4";
    out = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
    return {};
}

// The options, or the exit code after CLI11 has printed help or an error.
std::optional<Options> parseOptions(int argc, char** argv, int& exitCode) {
    CLI::App app{"Makes a running norvik-encoder-sim a kernel HID device through /dev/uhid."};
    app.name(kProgram);
    std::string directory;
    std::string name = kDefaultName;
    std::string socket;
    std::string vid;
    std::string pid;
    auto* dirOption = app.add_option("--dir", directory, "the simulator's directory (as its --dir)");
    app.add_option("--name", name, "the interface's name in that directory")->capture_default_str()->needs(dirOption);
    app.add_option("socket", socket, "the interface's socket path, instead of --dir and --name")->excludes(dirOption);
    app.add_option("--vid", vid, "vendor id of the device (hex); default: what the interface announces");
    app.add_option("--pid", pid, "product id of the device (hex); default: what the interface announces");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? 0 : kUsageExit;
        return std::nullopt;
    }

    Options options;
    options.socketPath = socket.empty() ? directory + "/" + name : socket;
    if (directory.empty() && socket.empty()) {
        complain("give the simulator's --dir (and --name) or its socket path");
        exitCode = kUsageExit;
        return std::nullopt;
    }
    const auto takeId = [&](const char* option, const std::string& text, std::optional<std::uint16_t>& out) {
        const std::string error = text.empty() ? std::string() : parseId(text, out);
        if (!error.empty()) complain(std::string(option) + ": " + error);
        return error.empty();
    };
    if (!takeId("--vid", vid, options.vendorId) || !takeId("--pid", pid, options.productId)) {
        exitCode = kUsageExit;
        return std::nullopt;
    }
    return options;
}

// Waits up to timeoutMs for fd to become readable; false on time-out or error.
bool waitReadable(int fd, int timeoutMs) {
    pollfd waiting{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (waiting.revents & POLLIN) != 0;
}

// A connection to the interface and the identifiers it announced; -1 when
// nobody listens there or the attribute message did not come.
int connectInterface(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    std::array<std::uint8_t, kAttributeSize + 1> message{};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !waitReadable(fd, kAttributeWaitMs) ||
        ::recv(fd, message.data(), message.size(), MSG_DONTWAIT) != static_cast<ssize_t>(kAttributeSize)) {
        ::close(fd);
        return -1;
    }
    vendorId = static_cast<std::uint16_t>(message[0] | message[1] << 8);
    productId = static_cast<std::uint16_t>(message[2] | message[3] << 8);
    return fd;
}

class Bridge {
public:
    explicit Bridge(Options options) : options_(std::move(options)) {}
    ~Bridge() { unplug(); }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Connects and creates the device; false with a reason.
    bool plug(std::string& error);
    // Serves until SIGINT or SIGTERM arrives on `signals` (true) or
    // /dev/uhid fails (false).
    bool run(int signals);

private:
    void unplug();
    void passOutput(const UhidEvent& event);
    void passInput();
    void announceNode();
    int pollTimeoutMs() const;

    Options options_;
    UhidDevice device_;
    int socket_ = -1;
    unsigned generation_ = 0;
    bool nodeShown_ = false;
    SteadyClock::time_point createdAt_;
    std::string label_;  // "(10C4:83CD) for PATH"
};

bool Bridge::plug(std::string& error) {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    socket_ = connectInterface(options_.socketPath, vendorId, productId);
    if (socket_ < 0) {
        error = "no virtual HID interface answers at " + options_.socketPath;
        return false;
    }
    UhidIdentity identity;
    identity.vendorId = options_.vendorId.value_or(vendorId);
    identity.productId = options_.productId.value_or(productId);
    identity.name = kDeviceName;
    identity.uniq = "norvik-uhid-" + std::to_string(::getpid()) + "-" + std::to_string(++generation_);
    if (!device_.create(identity, error)) {
        error += " (it takes the uhid module and write access to /dev/uhid, as a rule root's)";
        unplug();
        return false;
    }
    label_ = "(" + hex4(identity.vendorId) + ":" + hex4(identity.productId) + ") for " + options_.socketPath;
    nodeShown_ = false;
    createdAt_ = SteadyClock::now();
    return true;
}

void Bridge::unplug() {
    device_.destroy();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

// Output reports travel unchanged, report ID in byte 0; the interface takes
// exactly 20 bytes, so a report of another length cannot be passed on.
void Bridge::passOutput(const UhidEvent& event) {
    if (event.data.size() != UhidDevice::kReportSize) {
        complain("an output report of " + std::to_string(event.data.size()) + " bytes was dropped (" +
                 std::to_string(UhidDevice::kReportSize) + " expected, report ID 1 first)");
        return;
    }
    // A full queue drops the report, as a device that is not read would.
    ::send(socket_, event.data.data(), event.data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One message from the interface: a 20-byte input report is handed to the
// kernel unchanged; other lengths are not input reports. The end of the
// connection unplugs the device.
void Bridge::passInput() {
    std::array<std::uint8_t, UhidDevice::kReportSize + 1> message{};
    const ssize_t got = ::recv(socket_, message.data(), message.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
        unplug();
        say("unplugged: the interface closed the connection; waiting for it to listen again");
        return;
    }
    if (static_cast<std::size_t>(got) == UhidDevice::kReportSize) device_.sendInput(message.data(), UhidDevice::kReportSize);
}

// Programs (and tests) that wait for the device read this line.
void Bridge::announceNode() {
    if (nodeShown_ || !device_.created()) return;
    const std::string node = device_.hidrawNode();
    if (!node.empty()) {
        say(node + " " + label_);
        nodeShown_ = true;
    } else if (SteadyClock::now() - createdAt_ > kNodeWait) {
        say("device created " + label_ + ", but no hidraw node appeared (hid-generic and hidraw present?)");
        nodeShown_ = true;
    }
}

int Bridge::pollTimeoutMs() const {
    if (socket_ < 0) return kReconnectEveryMs;
    return nodeShown_ ? -1 : kNodeCheckEveryMs;
}

bool Bridge::run(int signals) {
    for (;;) {
        announceNode();
        pollfd fds[] = {{signals, POLLIN, 0}, {socket_, POLLIN, 0}, {device_.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, pollTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            complain(std::string("poll: ") + std::strerror(errno));
            return false;
        }
        if (fds[0].revents != 0) return true;
        if (socket_ < 0) {
            std::string ignored;
            plug(ignored);
            continue;
        }
        if (fds[2].revents != 0) {
            const UhidEvent event = device_.readEvent();
            if (event.kind == UhidEvent::Kind::Closed) {
                complain("/dev/uhid failed; the device is gone");
                return false;
            }
            if (event.kind == UhidEvent::Kind::Output) passOutput(event);
        }
        if (fds[1].revents != 0) passInput();
    }
}

int runBridge(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<Options> options = parseOptions(argc, argv, exitCode);
    if (!options) return exitCode;

    ::signal(SIGPIPE, SIG_IGN);
    const int signals = norvik::sim::stopSignalDescriptor();
    if (signals < 0) {
        complain(std::string("cannot watch signals: ") + std::strerror(errno));
        return kFailureExit;
    }
    Bridge bridge(*options);
    std::string error;
    if (!bridge.plug(error)) {
        complain(error);
        ::close(signals);
        return kFailureExit;
    }
    const bool stopped = bridge.run(signals);
    ::close(signals);
    return stopped ? 0 : kFailureExit;  // the bridge destroys the device on its way out
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return runBridge(argc, argv);
    } catch (const std::exception& failure) {
        complain(failure.what());
        return kFailureExit;
    }
}
