// norvik-encoder-sim under pressure and at its command line: held
// connections up to its cap and past its descriptor limit (it must stay idle
// and serve again once a connection closes), the bounded record of sound
// requests, the answers to unknown, help and empty lines, and numeric
// arguments beyond what the encoder can hold.
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoder_model.h"
#include "scene_commands.h"
#include "socket_transport.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "virtual_hid_server.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

// gcc says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVIK_CLANG_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef NORVIK_CLANG_ADDRESS_SANITIZER
#define NORVIK_CLANG_ADDRESS_SANITIZER 0
#endif

namespace {

using norvik::test::EncoderSim;
using norvik::test::TempDir;
using norvik::sim::EncoderModel;
using norvik::sim::VirtualHidServer;
using Report = std::array<std::uint8_t, 20>;

constexpr int kGreetingWaitMs = 2000;
constexpr int kNoGreetingWaitMs = 300;
constexpr std::uint8_t kSoundCommand = 0x6F;

// One client of the virtual HID socket, as the library's backend opens it.
class Client {
public:
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    enum class Heard { Message, HangUp, Nothing };

    // The next message within timeoutMs: its size in `size`.
    Heard listen(int timeoutMs, std::vector<std::uint8_t>* message = nullptr) {
        if (fd_ < 0) return Heard::HangUp;
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0) return Heard::Nothing;
        std::uint8_t buffer[64];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) return Heard::HangUp;
        if (message) message->assign(buffer, buffer + got);
        return Heard::Message;
    }

    bool send(const Report& report) { return fd_ >= 0 && ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL) > 0; }

    // A sound request answered with its echo: the simulator serves this client.
    bool served() {
        Report request{1, kSoundCommand, 1};
        if (!send(request)) return false;
        std::vector<std::uint8_t> reply;
        while (listen(kGreetingWaitMs, &reply) == Heard::Message)
            if (reply.size() == request.size() && reply[1] == kSoundCommand) return true;
        return false;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// CPU time (user + system) the process has used, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int number = 3; fields >> field; ++number) {
        if (number == 14) utime = std::stol(field);
        if (number == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// The simulator's CPU use over one second with nothing to do but wait.
long idleTicksOverASecond(pid_t pid) {
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return cpuTicks(pid) - before;
}

// Starts the simulator with at most `descriptors` open files (0: as the test).
bool startWithLimit(EncoderSim& sim, const std::string& directory, rlim_t descriptors) {
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    if (descriptors != 0) {
        rlimit lowered = saved;
        lowered.rlim_cur = descriptors;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
    }
    const bool started = sim.start(directory);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return started;
}

struct HeldConnections {
    std::vector<std::unique_ptr<Client>> greeted;
    std::unique_ptr<Client> turnedAway;  // the first client not greeted
    Client::Heard turnedAwayHeard = Client::Heard::Message;
};

// Opens connections until one is not greeted (or `most` are).
HeldConnections holdUntilTurnedAway(const std::string& path, std::size_t most) {
    HeldConnections held;
    while (held.greeted.size() < most) {
        auto client = std::make_unique<Client>(path);
        const Client::Heard heard = client->listen(held.greeted.empty() ? kGreetingWaitMs : kNoGreetingWaitMs);
        if (heard != Client::Heard::Message) {
            held.turnedAway = std::move(client);
            held.turnedAwayHeard = heard;
            break;
        }
        held.greeted.push_back(std::move(client));
    }
    return held;
}

// Past the cap a client is hung up on at once; past the process's
// descriptor limit it waits in the backlog. Either way the simulator stays
// idle, and once a held connection closes a new client is served.
struct LimitCase {
    const char* name;
    rlim_t descriptors;               // the simulator's limit, 0: the test's own
    std::size_t greetedAtMost;        // connections it can hold
    Client::Heard turnedAwayHeard;    // what the next client hears
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ConnectionLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ConnectionLimitTest, StaysIdleAndServesAgainOnceAConnectionCloses) {
    const LimitCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || NORVIK_CLANG_ADDRESS_SANITIZER
    // The sanitizers' runtime needs descriptors of its own.
    if (c.descriptors != 0) GTEST_SKIP() << "a lowered descriptor limit is not tried under the sanitizers";
#endif
    TempDir dir;
    EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
    ASSERT_TRUE(startWithLimit(sim, dir.path(), c.descriptors));
    const pid_t pid = sim.process().pid();

    HeldConnections held = holdUntilTurnedAway(sim.socketPath(), VirtualHidServer::kMaxConnections + 1);
    ASSERT_TRUE(held.turnedAway) << "every one of " << held.greeted.size() << " clients was greeted";
    EXPECT_LE(held.greeted.size(), c.greetedAtMost);
    EXPECT_GT(held.greeted.size(), 0u);
    EXPECT_EQ(held.turnedAwayHeard, c.turnedAwayHeard);

    // More clients pile up behind; the simulator must not spin on them.
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 8; ++i) waiting.push_back(std::make_unique<Client>(sim.socketPath()));
    EXPECT_LE(idleTicksOverASecond(pid), 10) << "the simulator spins while it cannot take more clients";
    EXPECT_EQ(sim.command("remove"), "ok: antenna empty");  // still answers its input

    held.greeted.front()->close();
    Client fresh(sim.socketPath());
    bool someoneServed = false;
    if (c.turnedAwayHeard == Client::Heard::Nothing) {
        // The client that waited in the backlog is taken first.
        someoneServed = held.turnedAway->listen(kGreetingWaitMs) == Client::Heard::Message &&
                        held.turnedAway->served();
    } else {
        someoneServed = fresh.listen(kGreetingWaitMs) == Client::Heard::Message && fresh.served();
    }
    EXPECT_TRUE(someoneServed);
    EXPECT_EQ(sim.stop(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ConnectionLimitTest,
    ::testing::Values(LimitCase{"Cap", 0, VirtualHidServer::kMaxConnections, Client::Heard::HangUp},
                      LimitCase{"DescriptorLimit", 24, 24, Client::Heard::Nothing}),
    [](const ::testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.name); });

// A long run keeps the last requests and a total per pattern, not every one.
TEST(SoundRecord, KeepsTheLastRequestsAndATotalPerPattern) {
    EncoderModel model([] { return std::int64_t{0}; }, [] { return 0u; });
    constexpr std::size_t kRequests = 100000;
    for (std::size_t i = 0; i < kRequests; ++i) {
        Report request{1, kSoundCommand, static_cast<std::uint8_t>(i % 3)};
        ASSERT_TRUE(model.handle(request));
    }
    ASSERT_EQ(model.sounds.size(), EncoderModel::kKeptSounds);
    for (std::size_t k = 0; k < model.sounds.size(); ++k)
        EXPECT_EQ(model.sounds[k], (kRequests - EncoderModel::kKeptSounds + k) % 3) << k;
    EXPECT_EQ(model.soundTotals, (std::map<std::uint8_t, std::uint64_t>{{0, 33334}, {1, 33333}, {2, 33333}}));
    EXPECT_LE(model.sounds.capacity(), 2 * EncoderModel::kKeptSounds);
}

class SceneCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.start(dir_.path())); }
    void TearDown() override { EXPECT_EQ(sim_.stop(), std::optional<int>(0)); }

    TempDir dir_;
    EncoderSim sim_{NORVIK_ENCODER_SIM_PATH};
};

TEST_F(SceneCommandTest, SoundsShowTheKeptRequestsAndTheTotals) {
    EXPECT_EQ(sim_.command("sounds"), "sounds: none");
    EXPECT_EQ(sim_.command("sound-totals"), "sound totals: none");
    Client client(sim_.socketPath());
    ASSERT_EQ(client.listen(kGreetingWaitMs), Client::Heard::Message);
    const std::size_t requests = EncoderModel::kKeptSounds + 3;
    for (std::size_t i = 0; i < requests; ++i) ASSERT_TRUE(client.served());

    std::string kept = "sounds: last " + std::to_string(EncoderModel::kKeptSounds) + " of " +
                       std::to_string(requests) + ":";
    for (std::size_t i = 0; i < EncoderModel::kKeptSounds; ++i) kept += " 1";
    EXPECT_EQ(sim_.command("sounds"), kept);
    EXPECT_EQ(sim_.command("sound-totals"), "sound totals: 1 x" + std::to_string(requests));
}

TEST_F(SceneCommandTest, UnknownHelpAndEmptyLines) {
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"frobnicate", "error: unknown command \"frobnicate\"; ? lists the commands"},
        {"frobnicate 11223344", "error: unknown command \"frobnicate\"; ? lists the commands"},
        {"bad\x1b[2Jword", "error: unknown command \"bad?[2Jword\"; ? lists the commands"},
        {"place card 0A0B0C0D", "ok: card 0A0B0C0D on the antenna"},
        {"place tray 0A0B0C0D", "error: usage: place guest|fitness|issue-card|clear-card|replacement-card|"
                                "service-card|manager-card|setting-card UID8HEX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sim_.command(c.line), c.reply);
    }
    EXPECT_EQ(sim_.command("show").rfind("card: service-card 0A0B0C0D", 0), 0u);

    const std::string help = sim_.command("?");
    EXPECT_EQ(help.rfind("commands: silent; ", 0), 0u) << help;
    EXPECT_NE(help.find("aliases: card = service-card"), std::string::npos) << help;
    EXPECT_EQ(sim_.command("help"), help);

    // Empty and blank lines get no answer: the next line read answers the
    // next command.
    ASSERT_TRUE(sim_.process().sendLine(""));
    ASSERT_TRUE(sim_.process().sendLine("  \t "));
    EXPECT_EQ(sim_.command("remove"), "ok: antenna empty");
}

// The scene commands in process, on a model with a fixed clock and a server
// that is never plugged.
class SceneLineTest : public ::testing::Test {
protected:
    SceneLineTest() { norvik::sim::addSceneCommands(table, model, server); }

    static constexpr std::int64_t kHostSeconds = 1'700'000'000;
    EncoderModel model{[] { return kHostSeconds; }, [] { return 0u; }};
    TempDir dir;
    norvik::sim::SocketTransport transport{dir / "encoder"};
    VirtualHidServer server{transport, 0x10C4, 0x83CD, [](const Report&) { return std::nullopt; }};
    norvik::sim::CommandTable table;
};

// An offset beyond the 32-bit clock's range is refused, not wrapped to a
// small one; the largest allowed ones reach the clock's ends.
TEST_F(SceneLineTest, ClockOffsetsBeyondTheClocksRangeAreAnErrorLine) {
    const std::string refused = "error: clock offset out of range; give -4294967295 to 4294967295 seconds";
    const struct {
        const char* line;
        std::string reply;
        std::int64_t offset;  // the model's offset afterwards
    } cases[] = {
        {"clock-offset 3600", "ok: clock offset 3600 s", 3600},
        {"clock-offset 9223372036854775807", refused, 3600},
        {"clock-offset -9223372036854775808", refused, 3600},
        {"clock-offset 4294967296", refused, 3600},
        {"clock-offset -4294967296", refused, 3600},
        {"clock-offset 9223372036854775808", "error: usage: clock-offset SECONDS", 3600},
        {"clock-offset 4294967295", "ok: clock offset 4294967295 s", 4294967295},
        {"clock-offset -4294967295", "ok: clock offset -4294967295 s", -4294967295},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(table.run(c.line), c.reply);
        EXPECT_EQ(model.clockOffsetSeconds, c.offset);
        EXPECT_EQ(model.clockNow(), static_cast<std::uint32_t>(kHostSeconds + c.offset));
    }
}

// `miss` leaves the next commands of one code unanswered and not carried
// out, as many as asked; every other command is answered meanwhile.
TEST_F(SceneLineTest, MissLeavesTheNextCommandsOfOneCodeUnanswered) {
    auto command = [](std::uint8_t code, std::uint8_t byte2 = 0) {
        Report report{};
        report[0] = 1;
        report[1] = code;
        report[2] = byte2;
        return report;
    };
    EXPECT_EQ(table.run("miss 6F 2"), "ok: the next 2 commands 6F go unanswered");
    EXPECT_FALSE(model.handle(command(kSoundCommand, 8)));
    EXPECT_TRUE(model.handle(command(0x56)));  // another code is answered
    EXPECT_FALSE(model.handle(command(kSoundCommand, 9)));
    EXPECT_TRUE(model.sounds.empty()) << "a missed command is not carried out";
    EXPECT_TRUE(model.handle(command(kSoundCommand, 1)));
    EXPECT_EQ(model.sounds, std::vector<std::uint8_t>{1});

    EXPECT_EQ(table.run("miss 56"), "ok: the next command 56 goes unanswered");
    EXPECT_EQ(table.run("miss 56 0"), "ok: command 56 answered again");
    EXPECT_TRUE(model.handle(command(0x56)));
    for (const char* bad : {"miss", "miss 5", "miss 56 -1", "miss 56 x", "miss 56 1 2", "miss 56 1000001"})
        EXPECT_EQ(table.run(bad).rfind("error:", 0), 0u) << bad;
}

// The model's clock stays defined for any offset a test may set directly.
TEST_F(SceneLineTest, TheModelsClockWrapsForAnyOffset) {
    model.clockOffsetSeconds = INT64_MAX;
    EXPECT_EQ(model.clockNow(), static_cast<std::uint32_t>(kHostSeconds - 1));
}

}  // namespace
