#include "hid_bridge.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>

#include "stop_signals.h"

namespace norvik::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDefaultName = "encoder";
constexpr const char* kManufacturer = "Norvik";
constexpr std::size_t kAttributeSize = 4;
constexpr int kAttributeWaitMs = 1000;  // as the library waits for it
constexpr int kReconnectEveryMs = 200;  // while the interface is unplugged
constexpr int kNodeCheckEveryMs = 20;   // while the hidraw node has not appeared
constexpr int kNodeWatchEveryMs = 200;  // whether the node is still there (or back)
constexpr auto kNodeWait = std::chrono::seconds(5);
constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

struct Options {
    std::string socketPath;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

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
    Bridge(const BridgeProgram& program, Options options)
        : program_(program), options_(std::move(options)), device_(program.makeDevice()) {}
    ~Bridge() { unplug(); }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Connects and creates the device; false with a reason.
    bool plug(std::string& error);
    // Serves until SIGINT or SIGTERM arrives on `signals` (true) or the
    // device fails (false).
    bool run(int signals);

private:
    void unplug();
    void passOutput(const DeviceEvent& event);
    void passInput();
    void watchNode();
    int pollTimeoutMs() const;
    void say(const std::string& line) const { std::cout << program_.name << ": " << line << '\n' << std::flush; }
    void complain(const std::string& line) const { std::cerr << program_.name << ": " << line << '\n'; }

    const BridgeProgram& program_;
    Options options_;
    std::unique_ptr<KernelHidDevice> device_;
    int socket_ = -1;
    unsigned generation_ = 0;
    std::string shownNode_;   // the node last announced; empty while there is none
    bool nodeMissed_ = false;  // said that no node appeared
    SteadyClock::time_point createdAt_;
    std::string label_;  // "(10C4:83CD) for PATH"
};

bool Bridge::plug(std::string& error) {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    socket_ = connectInterface(options_.socketPath, vendorId, productId);
    if (socket_ < 0) {
        error = "no virtual HID interface answers at " + options_.socketPath +
                " (is norvik-encoder-sim running with that --dir and --name?)";
        return false;
    }
    DeviceIdentity identity;
    identity.vendorId = options_.vendorId.value_or(vendorId);
    identity.productId = options_.productId.value_or(productId);
    identity.manufacturer = kManufacturer;
    identity.product = program_.product;
    identity.uniq = std::string(program_.name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++generation_);
    if (!device_->create(identity, error)) {
        error += " (" + device_->requirements() + ")";
        unplug();
        return false;
    }
    label_ = "(" + hex4(identity.vendorId) + ":" + hex4(identity.productId) + ") for " + options_.socketPath;
    const std::string place = device_->placeText();
    if (!place.empty()) label_ += ", " + place;
    shownNode_.clear();
    nodeMissed_ = false;
    createdAt_ = SteadyClock::now();
    return true;
}

void Bridge::unplug() {
    device_->destroy();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

// Output reports travel unchanged, report ID in byte 0; the interface takes
// exactly 20 bytes, so a report of another length cannot be passed on.
void Bridge::passOutput(const DeviceEvent& event) {
    if (event.data.size() != kEncoderReportSize) {
        complain("an output report of " + std::to_string(event.data.size()) + " bytes was dropped (" +
                 std::to_string(kEncoderReportSize) + " expected, report ID 1 first)");
        return;
    }
    // A full queue drops the report, as a device that is not read would.
    ::send(socket_, event.data.data(), event.data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One message from the interface: a 20-byte input report is handed to the
// kernel unchanged; other lengths are not input reports. The end of the
// connection unplugs the device.
void Bridge::passInput() {
    std::array<std::uint8_t, kEncoderReportSize + 1> message{};
    const ssize_t got = ::recv(socket_, message.data(), message.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
        unplug();
        say("unplugged: the interface closed the connection; waiting for it to listen again");
        return;
    }
    if (static_cast<std::size_t>(got) == kEncoderReportSize) device_->sendInput(message.data(), kEncoderReportSize);
}

// Programs (and tests) that wait for the device read these lines. The node
// may also go and come back without the bridge: a USB gadget unbound from
// its controller and bound again.
void Bridge::watchNode() {
    if (!device_->created()) return;
    const std::string node = device_->hidrawNode();
    // While the host takes the device apart, sysfs may stop naming it before
    // its node is gone: gone is when the node is.
    if (node.empty() && !shownNode_.empty() && ::access(shownNode_.c_str(), F_OK) == 0) return;
    if (node == shownNode_) {
        if (node.empty() && !nodeMissed_ && SteadyClock::now() - createdAt_ > kNodeWait) {
            say("device created " + label_ + ", but no hidraw node appeared (hid-generic and hidraw present?)");
            nodeMissed_ = true;
        }
        return;
    }
    if (node.empty())
        say("gone: " + shownNode_ + " disappeared, the host no longer sees the device; waiting for it to come back");
    else
        say(node + " " + label_);
    shownNode_ = node;
}

int Bridge::pollTimeoutMs() const {
    if (socket_ < 0) return kReconnectEveryMs;
    return shownNode_.empty() && !nodeMissed_ ? kNodeCheckEveryMs : kNodeWatchEveryMs;
}

bool Bridge::run(int signals) {
    for (;;) {
        watchNode();
        pollfd fds[] = {{signals, POLLIN, 0}, {socket_, POLLIN, 0}, {device_->fd(), device_->pollEvents(), 0}};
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
        if ((fds[2].revents & POLLOUT) != 0) device_->flushInput();
        if ((fds[2].revents & ~POLLOUT) != 0) {
            const DeviceEvent event = device_->readEvent();
            if (event.kind == DeviceEvent::Kind::Closed) {
                complain("the device's file failed; the device is gone");
                return false;
            }
            if (event.kind == DeviceEvent::Kind::Output) passOutput(event);
        }
        if (fds[1].revents != 0) passInput();
    }
}

// The options, or the exit code after CLI11 has printed help or an error.
std::optional<Options> parseOptions(int argc, char** argv, const BridgeProgram& program, int& exitCode) {
    CLI::App app{program.description};
    app.name(program.name);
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
    if (program.addOptions) program.addOptions(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? 0 : kUsageExit;
        return std::nullopt;
    }

    const auto complain = [&program](const std::string& line) { std::cerr << program.name << ": " << line << '\n'; };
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

int serve(int argc, char** argv, const BridgeProgram& program) {
    int exitCode = 0;
    const std::optional<Options> options = parseOptions(argc, argv, program, exitCode);
    if (!options) return exitCode;

    ::signal(SIGPIPE, SIG_IGN);
    const int signals = stopSignalDescriptor();
    if (signals < 0) {
        std::cerr << program.name << ": cannot watch signals: " << std::strerror(errno) << '\n';
        return kFailureExit;
    }
    Bridge bridge(program, *options);
    std::string error;
    if (!bridge.plug(error)) {
        std::cerr << program.name << ": " << error << '\n';
        ::close(signals);
        return kFailureExit;
    }
    const bool stopped = bridge.run(signals);
    ::close(signals);
    return stopped ? 0 : kFailureExit;  // the bridge pulls the device out on its way out
}

}  // namespace

int runBridge(int argc, char** argv, const BridgeProgram& program) {
    try {
        return serve(argc, argv, program);
    } catch (const std::exception& failure) {
        std::cerr << program.name << ": " << failure.what() << '\n';
        return kFailureExit;
    }
}

}  // namespace norvik::sim
