// The library over the virtual HID sockets, as a host pays for it: the
// connect walk past other interfaces, and one export beside a minimal C peer
// that connects afresh for each exchange, and beside a bare round trip on a
// connection opened once, in the same run.
#include <unistd.h>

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

// RDSound: the walk, which connects to each interface ahead of the encoder
// to learn what it is, and one exchange on the kept connection.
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

// Two calls taken in turns, so that both see the same machine: their mean
// times as the counters export_us and `other` (microseconds), and ratio =
// export / other.
template <typename Export, typename Other>
void inTurns(benchmark::State& state, const char* other, Export exportCall, Other otherCall) {
    Clock::duration exportTime{}, otherTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool exported = exportCall();
        const auto middle = Clock::now();
        const bool answered = otherCall();
        const auto end = Clock::now();
        if (!exported || !answered) {
            state.SkipWithError("no reply from the encoder");
            return;
        }
        exportTime += middle - start;
        otherTime += end - middle;
    }
    const double n = static_cast<double>(state.iterations());
    const double exportUs = std::chrono::duration<double, std::micro>(exportTime).count() / n;
    const double otherUs = std::chrono::duration<double, std::micro>(otherTime).count() / n;
    state.counters["export_us"] = exportUs;
    state.counters[other] = otherUs;
    state.counters["ratio"] = exportUs / otherUs;
}

const std::uint8_t kSoundRequest[20] = {1, 0x6F, 1};

// The sound request through the export and through the C peer, which
// connects afresh for each.
void ExportVersusMinimalCPeer(benchmark::State& state) {
    norvik::bench::SocketEncoders encoders(static_cast<int>(state.range(0)));
    if (!encoders.error().empty()) {
        state.SkipWithError(encoders.error().c_str());
        return;
    }
    const VirtualDirScope scope(encoders.directory());
    std::uint8_t reply[20];
    inTurns(
        state, "c_peer_us", [] { return RDSound(1) == 0; },
        [&] { return minimal_peer_exchange(encoders.directory().c_str(), kSoundRequest, reply) == 0; });
}
BENCHMARK(ExportVersusMinimalCPeer)->Arg(0)->Arg(127)->Unit(benchmark::kMicrosecond);

// The sound request through the export, on the connection the library keeps,
// and as a bare round trip on a connection opened once (which drops what is
// queued on it first, as the library does).
void ExportVersusOpenConnection(benchmark::State& state) {
    norvik::bench::SocketEncoders encoders(0);
    if (!encoders.error().empty()) {
        state.SkipWithError(encoders.error().c_str());
        return;
    }
    const VirtualDirScope scope(encoders.directory());
    const int connection = minimal_peer_open(encoders.directory().c_str());
    if (connection < 0) {
        state.SkipWithError("the encoder did not open");
        return;
    }
    std::uint8_t reply[20];
    inTurns(
        state, "round_trip_us", [] { return RDSound(1) == 0; },
        [&] { return minimal_peer_round_trip(connection, kSoundRequest, reply) == 0; });
    ::close(connection);
}
BENCHMARK(ExportVersusOpenConnection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
