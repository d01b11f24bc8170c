// The cases of the connection that the library keeps from one export to the
// next, written once for every transport that makes encoders of
// norvik-encoder-sim: the virtual sockets (kept_link_test.cpp) and the
// kernel's hidraw over uhid and over USB (the real-kernel test). A transport
// makes the encoders of a Rig; every case starts with no encoder and no
// connection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test::kept {

using Uid = std::array<std::uint8_t, 4>;

// One simulated encoder of a rig.
class Encoder {
public:
    virtual ~Encoder() = default;
    virtual bool started() const = 0;
    // A scene command of its simulator, and the line that answers it.
    virtual std::string command(const std::string& line) = 0;
    // Pulled out and plugged in again by its simulator ("unplug", "plug"):
    // true once the host sees it gone, or back.
    virtual bool pullOut() = 0;
    virtual bool plugIn() = 0;
};

// The encoders of one transport at places 0, 1, ... of the walk: `make`
// starts one at a place with a guest wristband on its antenna.
class Rig {
public:
    using Make = std::function<std::unique_ptr<Encoder>(int place, const Uid& wristband)>;
    explicit Rig(Make make) : make_(std::move(make)) {}

    // A new encoder after every one added before it; nullptr when it did
    // not start.
    Encoder* add(const Uid& wristband);
    // `old` taken away and another encoder started at its place; nullptr
    // when it did not start.
    Encoder* exchange(Encoder& old, const Uid& wristband);

private:
    Make make_;
    std::vector<std::unique_ptr<Encoder>> encoders_;
};

struct Case {
    const char* name;
    void (*run)(Rig& rig);
};

const std::vector<Case>& cases();
void PrintTo(const Case& c, std::ostream* out);

// The wristband number as the simulator's commands take it: 8 hex digits.
std::string hexText(const Uid& wristband);

// One export with the result and bytes it must give.
struct Job {
    const char* name;
    std::function<std::int32_t(std::uint8_t*)> call;
    std::vector<std::uint8_t> expected;
};

struct Tally {
    int calls = 0;
    int wrong = 0;  // a result other than 0, or other bytes
};

// `threads` threads call the jobs in turn for `seconds`.
Tally hammer(const std::vector<Job>& jobs, int threads, int seconds);

// `job` in a forked child while this process runs `ours`: the numbers the
// child's job gave, or std::nullopt when it did not end within waitMs (it
// is killed then).
std::optional<std::vector<int>> inChild(const std::function<std::vector<int>()>& job,
                                        const std::function<void()>& ours, int waitMs);

}  // namespace norvik::test::kept
