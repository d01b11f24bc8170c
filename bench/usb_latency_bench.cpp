// Time per exchange with the encoder through the kernel's HID stack, over
// USB (a gadget on dummy_hcd, found by usbhid) beside uhid (below USB), with
// the bound a real full-speed encoder at interval 1 sets: one 1 ms frame for
// the report out and one for the reply. Runs as root in the real-kernel test
// machine: scripts/bench_usb.sh boots it.
//
//   BusExchange      a report written to the hidraw node and the device's
//                    answer read, the device played in this process: the
//                    kernel's path alone
//   EncoderExchange  the same with the encoder: the simulator behind its
//                    bridge, which adds two processes and a socket
//   NodeOpen         the hidraw node opened and closed (usbhid waits 50 ms at
//                    every first open of a device)
//   ExportExchange   GetReaderVersion_Ext: the library's connect and one exchange
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "NorvikReader.h"
#include "support/bridged_encoder.h"
#include "uhid_device.h"
#include "usb_gadget.h"

namespace {

using norvik::sim::DeviceEvent;
using norvik::sim::KernelHidDevice;
using norvik::test::BridgedEncoder;
using norvik::test::Transport;

constexpr std::size_t kReportSize = 20;
constexpr std::uint8_t kReportId = 1;
constexpr std::uint8_t kVersionCommand = 0x56;  // answered at once, changes nothing
constexpr int kReplyWaitMs = 2000;
constexpr int kResponderPollMs = 100;  // how soon the responder sees that it should end
constexpr double kFrameBoundUs = 2 * 1000.0;  // a 1 ms frame out and one in
constexpr const char* kWristband = "00A1C30D";

// A device of the transport played in this process: a thread answers each
// output report at once with the same report (its byte 1 echoes the command).
class EchoDevice {
public:
    explicit EchoDevice(Transport transport) {
        if (transport == Transport::Uhid)
            device_ = std::make_unique<norvik::sim::UhidDevice>();
        else
            device_ = std::make_unique<norvik::sim::UsbGadget>();
        std::string error;
        if (!device_->create({0x10C4, 0x83CD, "Norvik", "echo", "norvik-usb-bench-echo"}, error)) return;
        for (int waited = 0; (node_ = device_->hidrawNode()).empty() && waited < norvik::test::kPlugWaitMs; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        responder_ = std::thread([this] { answer(); });
    }
    ~EchoDevice() {
        stopping_ = true;
        if (responder_.joinable()) responder_.join();
    }
    EchoDevice(const EchoDevice&) = delete;
    EchoDevice& operator=(const EchoDevice&) = delete;

    const std::string& node() const { return node_; }

private:
    void answer() {
        while (!stopping_) {
            pollfd waiting{device_->fd(), device_->pollEvents(), 0};
            if (::poll(&waiting, 1, kResponderPollMs) <= 0) continue;
            if ((waiting.revents & POLLOUT) != 0) device_->flushInput();
            if ((waiting.revents & POLLIN) == 0) continue;
            const DeviceEvent event = device_->readEvent();
            if (event.kind == DeviceEvent::Kind::Closed) return;
            if (event.kind == DeviceEvent::Kind::Output) device_->sendInput(event.data.data(), event.data.size());
        }
    }

    std::unique_ptr<KernelHidDevice> device_;
    std::string node_;
    std::atomic<bool> stopping_{false};
    std::thread responder_;
};

// One encoder per benchmark run, in a directory of its own.
class Encoder {
public:
    explicit Encoder(Transport transport) {
        norvik::test::useRandomLoginCode();
        std::string pattern = (std::filesystem::temp_directory_path() / "norvik-usb-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        directory_ = pattern;
        encoder_ = std::make_unique<BridgedEncoder>(transport, directory_ + "/sim", kWristband);
    }
    ~Encoder() {
        CloseReader();
        encoder_.reset();
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // The hidraw node, or an empty text when the encoder did not start.
    std::string node() const { return encoder_ && encoder_->started() ? encoder_->node() : std::string(); }

private:
    std::string directory_;
    std::unique_ptr<BridgedEncoder> encoder_;
};

void showBound(benchmark::State& state) { state.counters["frame_bound_us"] = kFrameBoundUs; }

// Writes the command and reads its reply; false when it did not come.
bool exchange(int fd) {
    std::array<std::uint8_t, kReportSize> command{kReportId, kVersionCommand};
    if (::write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return false;
    pollfd waiting{fd, POLLIN, 0};
    std::array<std::uint8_t, 64> reply{};
    return ::poll(&waiting, 1, kReplyWaitMs) == 1 && ::read(fd, reply.data(), reply.size()) == kReportSize &&
           reply[1] == kVersionCommand;
}

// Exchanges on the open node of `device` until the state ends.
template <typename Device>
void exchangeWith(benchmark::State& state, const Device& device) {
    const int fd = device.node().empty() ? -1 : ::open(device.node().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("no hidraw node");
        return;
    }
    for (auto _ : state) {
        if (!exchange(fd)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    ::close(fd);
    showBound(state);
}

void BusExchange(benchmark::State& state, Transport transport) { exchangeWith(state, EchoDevice(transport)); }
BENCHMARK_CAPTURE(BusExchange, uhid, Transport::Uhid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BusExchange, usb, Transport::Usb)->Unit(benchmark::kMicrosecond)->UseRealTime();

void EncoderExchange(benchmark::State& state, Transport transport) { exchangeWith(state, Encoder(transport)); }
BENCHMARK_CAPTURE(EncoderExchange, uhid, Transport::Uhid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(EncoderExchange, usb, Transport::Usb)->Unit(benchmark::kMicrosecond)->UseRealTime();

void NodeOpen(benchmark::State& state, Transport transport) {
    const Encoder encoder(transport);
    if (encoder.node().empty()) {
        state.SkipWithError("no encoder node");
        return;
    }
    for (auto _ : state) {
        const int fd = ::open(encoder.node().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("the node did not open");
            break;
        }
        ::close(fd);
    }
}
BENCHMARK_CAPTURE(NodeOpen, uhid, Transport::Uhid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(NodeOpen, usb, Transport::Usb)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ExportExchange(benchmark::State& state, Transport transport) {
    const Encoder encoder(transport);
    if (encoder.node().empty()) {
        state.SkipWithError("no encoder node");
        return;
    }
    std::array<std::uint8_t, 17> identity{};
    for (auto _ : state) {
        if (GetReaderVersion_Ext(identity.data()) != 0) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    showBound(state);
}
BENCHMARK_CAPTURE(ExportExchange, uhid, Transport::Uhid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportExchange, usb, Transport::Usb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
