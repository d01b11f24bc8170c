// What an export costs the host: the library's own work per call (in-process
// HID, no waiting), the interface walk before the encoder through the same
// fake, and a whole round trip to the simulator over the virtual HID.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "support/subprocess.h"

using namespace norvik;

namespace {

const sim::Word4 kUid{0x00, 0xA1, 0xC3, 0x0D};

// One card export: two connects, the login and its command.
void ReadRfidInProcess(benchmark::State& state) {
    test::FakeHidScope scope;
    scope.hid.attach(0).model.place(sim::Wristband::of(sim::WristbandKind::Guest, kUid));
    std::uint8_t uid[4];
    for (auto _ : state) benchmark::DoNotOptimize(ReadRFID(uid));
}
BENCHMARK(ReadRfidInProcess);

// Every connect opens each HID device ahead of the encoder.
void ConnectWalkPastOtherDevices(benchmark::State& state) {
    test::FakeHidScope scope;
    const int others = static_cast<int>(state.range(0));
    for (int i = 0; i < others; ++i) scope.hid.attach(i).vendorId = 0x1234;
    scope.hid.attach(others);
    for (auto _ : state) benchmark::DoNotOptimize(RDSound(1));
}
BENCHMARK(ConnectWalkPastOtherDevices)->Arg(0)->Arg(16)->Arg(127);

// The simulator in its own process, reached through its socket.
void SoundThroughSimulator(benchmark::State& state) {
    const std::string dir = (std::filesystem::temp_directory_path() / "norvik-bench-XXXXXX").string();
    std::string pattern = dir;
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    test::EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
    if (!sim.start(pattern)) {
        state.SkipWithError("simulator did not start");
        return;
    }
    ::setenv("NORVIK_VIRTUAL_HID_DIR", pattern.c_str(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(RDSound(1));
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    CloseReader();
    sim.stop();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(SoundThroughSimulator)->Unit(benchmark::kMicrosecond);

}  // namespace
