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
//   ExportUsbBesideUhid
//                    GetReaderVersion_Ext, ReadRFID and SetCard called again
//                    and again over uhid and over USB in turns: the library
//                    connects once per turn and keeps the connection while
//                    the encoder stays
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NorvikReader.h"
#include "hex.h"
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

using Wristband = std::array<std::uint8_t, 4>;
const Wristband kWristband{0x00, 0xA1, 0xC3, 0x0D};  // a guest wristband on the antenna
const Wristband kOtherWristband{0x11, 0x22, 0x33, 0x44};

// One encoder per benchmark run, in a directory of its own.
class Encoder {
public:
    explicit Encoder(Transport transport, const Wristband& wristband = kWristband) {
        norvik::test::useRandomLoginCode();
        std::string pattern = (std::filesystem::temp_directory_path() / "norvik-usb-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        directory_ = pattern;
        encoder_ = std::make_unique<BridgedEncoder>(transport, directory_ + "/sim",
                                                    norvik::hex::text(wristband.data(), wristband.size()));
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
    BridgedEncoder& bridged() { return *encoder_; }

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

std::int32_t callExport(Export which, const Wristband& onTheAntenna) {
    std::array<std::uint8_t, 17> buffer{};
    Wristband wristband = onTheAntenna;
    switch (which) {
        case Export::Identity: return GetReaderVersion_Ext(buffer.data());
        case Export::ReadWristband: return ReadRFID(buffer.data());
        case Export::Issue: return SetCard(wristband.data());
    }
    return -1;
}

constexpr int kCallsPerTurn = 25;
// The machine's work after a device came or went (the kernel's, the
// bridge's) is over before a turn is timed.
constexpr auto kSettle = std::chrono::milliseconds(300);

// The milliseconds of kCallsPerTurn calls on the encoder the walk picks now,
// which must be the one with `expected` on its antenna; the first call, which
// connects (over USB with usbhid's 50 ms first open), and a pause after it
// are not timed. -1 when a call failed.
double turn(Export which, const Wristband& expected) {
    Wristband read{};
    if (FastReadRFID(read.data()) != 0 || read != expected) return -1;
    std::this_thread::sleep_for(kSettle);
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerTurn; ++call)
        if (callExport(which, expected) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The milliseconds of kCallsPerTurn bare exchanges on the node, opened
// beside the library's handles (so no first open): the transport's own cost.
// What is queued on it (the library's replies) is dropped first. -1 when an
// exchange failed.
double bareTurn(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    std::array<std::uint8_t, 64> queued{};
    while (::read(fd, queued.data(), queued.size()) > 0) {
    }
    const auto start = std::chrono::steady_clock::now();
    bool answered = true;
    for (int call = 0; call < kCallsPerTurn && answered; ++call) answered = exchange(fd);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return answered ? ms : -1;
}

// The turns' milliseconds on each transport: the export's and the bare
// exchange's.
struct Turns {
    std::vector<double> uhidExport, usbExport, uhidExchange, usbExchange;

    static bool timed(std::vector<double>& into, double ms) {
        into.push_back(ms);
        return ms >= 0;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over the turns of USB's milliseconds / uhid's: a turn that the
// emulated machine stalled in (other programs on the host) counts as one.
double medianRatio(const std::vector<double>& usb, const std::vector<double>& uhid) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < usb.size() && i < uhid.size(); ++i) ratios.push_back(usb[i] / uhid[i]);
    return median(ratios);
}

// One export over uhid and over USB in turns, so that both see the same
// machine: a uhid encoder first in the walk and a USB one after it; each
// iteration times kCallsPerTurn calls and as many bare exchanges on the uhid
// one, pulls it out, times the same on the USB one and plugs the uhid one in
// again. Counters: uhid_ms and usb_ms, the median milliseconds per call, and
// over_uhid, the median of the turns' USB / uhid; exchange_over_uhid, the
// same for the bare exchange, which is what the transports themselves differ
// by; and connects against switches: the library connects when the walk
// picks the other encoder, and keeps the connection while it stays.
void ExportUsbBesideUhid(benchmark::State& state, Export which) {
    Encoder uhid(Transport::Uhid, kWristband);
    Encoder usb(Transport::Usb, kOtherWristband);
    if (uhid.node().empty() || usb.node().empty()) {
        state.SkipWithError("no encoder node");
        return;
    }
    const int opens = norvik::test::handleOpens();
    Turns turns;
    for (auto _ : state) {
        const bool timed = Turns::timed(turns.uhidExport, turn(which, kWristband)) &&
                           Turns::timed(turns.uhidExchange, bareTurn(uhid.node())) &&
                           uhid.bridged().unplugBySimulator() &&
                           Turns::timed(turns.usbExport, turn(which, kOtherWristband)) &&
                           Turns::timed(turns.usbExchange, bareTurn(usb.node())) && uhid.bridged().plugBySimulator();
        if (!timed) {
            state.SkipWithError("an export or exchange failed, or the uhid encoder did not go or come back");
            return;
        }
    }
    state.counters["uhid_ms"] = median(turns.uhidExport) / kCallsPerTurn;
    state.counters["usb_ms"] = median(turns.usbExport) / kCallsPerTurn;
    state.counters["over_uhid"] = medianRatio(turns.usbExport, turns.uhidExport);
    state.counters["exchange_over_uhid"] = medianRatio(turns.usbExchange, turns.uhidExchange);
    state.counters["connects"] = (norvik::test::handleOpens() - opens) / 2.0;  // device and read handle
    state.counters["switches"] = 2.0 * static_cast<double>(state.iterations());
    showBound(state);
}
constexpr int kTurns = 10;
BENCHMARK_CAPTURE(ExportUsbBesideUhid, identity, Export::Identity)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kTurns);
BENCHMARK_CAPTURE(ExportUsbBesideUhid, read_wristband, Export::ReadWristband)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kTurns);
BENCHMARK_CAPTURE(ExportUsbBesideUhid, issue, Export::Issue)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kTurns);

}  // namespace

BENCHMARK_MAIN();
