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
//   ExportCall       GetReaderVersion_Ext, ReadRFID and SetCard called again
//                    and again: the library connects once and keeps the
//                    connection while the encoder stays
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "NorvikReader.h"
#include "support/bridged_encoder.h"
#include "support/open_count.h"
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
const std::array<std::uint8_t, 4> kWristband{0x00, 0xA1, 0xC3, 0x0D};  // a guest wristband on the antenna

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
        char wristband[9];
        std::snprintf(wristband, sizeof wristband, "%02X%02X%02X%02X", kWristband[0], kWristband[1], kWristband[2],
                      kWristband[3]);
        encoder_ = std::make_unique<BridgedEncoder>(transport, directory_ + "/sim", wristband);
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

// The exports of a card export's course, as a host calls them: the
// identity read (one exchange), the wristband read (login, command) and the
// issue (login, command, success sound).
enum class Export { Identity, ReadWristband, Issue };

std::int32_t callExport(Export which) {
    std::array<std::uint8_t, 17> buffer{};
    std::array<std::uint8_t, 4> wristband = kWristband;
    switch (which) {
        case Export::Identity: return GetReaderVersion_Ext(buffer.data());
        case Export::ReadWristband: return ReadRFID(buffer.data());
        case Export::Issue: return SetCard(wristband.data());
    }
    return -1;
}

// Milliseconds per call of each export over uhid in this run, for the ratio
// of the same export over USB (uhid runs first: registration order).
std::array<double, 3> uhidMs{};

// One export called again and again on one encoder. Counters: connects (the
// library's during the run, the first call's among them: one, the
// connection kept) and, over USB, over_uhid (time per call over USB / uhid).
void ExportCall(benchmark::State& state, Export which, Transport transport) {
    const Encoder encoder(transport);
    if (encoder.node().empty()) {
        state.SkipWithError("no encoder node");
        return;
    }
    // The first call connects (over USB, usbhid's 50 ms first open); the
    // others are what a host that keeps calling pays.
    const int opens = norvik::test::handleOpens();
    if (callExport(which) != 0) {
        state.SkipWithError("the export failed");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (callExport(which) != 0) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    double& uhid = uhidMs[static_cast<std::size_t>(which)];
    if (transport == Transport::Uhid) uhid = ms;
    if (transport == Transport::Usb && uhid > 0) state.counters["over_uhid"] = ms / uhid;
    state.counters["connects"] = (norvik::test::handleOpens() - opens) / 2.0;  // device and read handle
    showBound(state);
}
BENCHMARK_CAPTURE(ExportCall, identity_uhid, Export::Identity, Transport::Uhid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportCall, identity_usb, Export::Identity, Transport::Usb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportCall, read_wristband_uhid, Export::ReadWristband, Transport::Uhid)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportCall, read_wristband_usb, Export::ReadWristband, Transport::Usb)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportCall, issue_uhid, Export::Issue, Transport::Uhid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExportCall, issue_usb, Export::Issue, Transport::Usb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
