// The library over the virtual HID sockets, as a host pays for it: the
// connect walk past other interfaces, and one export against a minimal C
// peer that makes the same connect and exchange, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "NorvikReader.h"
#include "minimal_peer.h"
#include "socket_encoders.h"

namespace {

using Clock = std::chrono::steady_clock;

// NORVIK_VIRTUAL_HID_DIR for one benchmark.
class VirtualDirScope {
public:
    explicit VirtualDirScope(const std::string& dir) { ::setenv("NORVIK_VIRTUAL_HID_DIR", dir.c_str(), 1); }
    ~VirtualDirScope() {
        CloseReader();
        ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    }
};

// RDSound: one connect (walk, device and read connection) and one exchange.
void ConnectWalkOverSockets(benchmark::State& state) {
    norvik::bench::SocketEncoders encoders(static_cast<int>(state.range(0)));
    if (!encoders.error().empty()) {
        state.SkipWithError(encoders.error().c_str());
        return;
    }
    const VirtualDirScope scope(encoders.directory());
    for (auto _ : state) {
        if (RDSound(1) != 0) {
            state.SkipWithError("no reply from the encoder");
            break;
        }
    }
}
BENCHMARK(ConnectWalkOverSockets)->Arg(0)->Arg(16)->Arg(127)->Unit(benchmark::kMicrosecond);

// The same sound request through the export and through the C peer, taken
// in turns so that both see the same machine; ratio = export / peer.
void ExportVersusMinimalCPeer(benchmark::State& state) {
    norvik::bench::SocketEncoders encoders(static_cast<int>(state.range(0)));
    if (!encoders.error().empty()) {
        state.SkipWithError(encoders.error().c_str());
        return;
    }
    const VirtualDirScope scope(encoders.directory());
    const std::uint8_t sound[20] = {1, 0x6F, 1};
    std::uint8_t reply[20];
    Clock::duration exportTime{}, peerTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const int exported = RDSound(1);
        const auto middle = Clock::now();
        const int peer = minimal_peer_exchange(encoders.directory().c_str(), sound, reply);
        const auto end = Clock::now();
        if (exported != 0 || peer != 0) {
            state.SkipWithError("no reply from the encoder");
            break;
        }
        exportTime += middle - start;
        peerTime += end - middle;
    }
    const double n = static_cast<double>(state.iterations());
    const double exportUs = std::chrono::duration<double, std::micro>(exportTime).count() / n;
    const double peerUs = std::chrono::duration<double, std::micro>(peerTime).count() / n;
    state.counters["export_us"] = exportUs;
    state.counters["c_peer_us"] = peerUs;
    state.counters["ratio"] = exportUs / peerUs;
}
BENCHMARK(ExportVersusMinimalCPeer)->Arg(0)->Arg(127)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
