#include "support/kept_link_cases.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "NorvikReader.h"
#include "hex.h"
#include "support/open_count.h"

namespace norvik::test::kept {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Uid kFirst{0x00, 0xA1, 0xC3, 0x0D};
const Uid kSecond{0x11, 0x22, 0x33, 0x44};
const Uid kThird{0x55, 0x66, 0x77, 0x88};

constexpr int kChildWaitMs = 30000;  // a child's exports, slow under emulation
constexpr auto kReplyWait = 2000ms;
constexpr int kHammerSeconds = 2;
constexpr int kHammerThreads = 4;
constexpr int kFewestCalls = 20;  // per process: fewer, and the two hardly overlapped

bool place(Encoder& encoder, const Uid& wristband) {
    return encoder.command("place guest " + hexText(wristband)) == "ok: guest " + hexText(wristband) + " on the antenna";
}

// FastReadRFID: no card login, so each read is one exchange.
struct Read {
    std::int32_t result = -100;
    Uid uid{};
};

Read fastRead() {
    Read read;
    read.result = FastReadRFID(read.uid.data());
    return read;
}

bool reads(const Uid& wristband) {
    const Read read = fastRead();
    return read.result == 0 && read.uid == wristband;
}

void expectReads(const Uid& wristband) {
    const Read read = fastRead();
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.uid, wristband);
}

// Every kind of export, card login and success sound among them, on one
// connection: the device and the read handle are opened once.
void keptWhileTheEncoderStays(Rig& rig) {
    Encoder* encoder = rig.add(kFirst);
    ASSERT_NE(encoder, nullptr);
    const int opens = handleOpens();
    Uid uid = kFirst;
    std::array<std::uint8_t, 17> identity{};
    for (int round = 0; round < 3; ++round) {
        expectReads(kFirst);
        EXPECT_EQ(ReadRFID(uid.data()), 0);
        EXPECT_EQ(GetReaderVersion_Ext(identity.data()), 0);
    }
    EXPECT_EQ(SetCard(uid.data()), 0);
    EXPECT_EQ(ClearCard(uid.data()), 0);
    EXPECT_EQ(encoder->command("sounds"), "sounds: 8 9");
    EXPECT_EQ(handleOpens() - opens, 2) << "one connect for every export";
}

std::atomic<bool> commandSent{false};
void NORVIK_CALL noteSent(std::int32_t direction, const std::uint8_t*) {
    if (direction == NORVIK_TRACE_SENT) commandSent = true;
}

// Pulled out while an export waits for its reply on the kept connection:
// the wait ends at once; plugged in again, the next export finds it.
void pulledOutDuringAReadAndPluggedBack(Rig& rig) {
    Encoder* encoder = rig.add(kFirst);
    ASSERT_NE(encoder, nullptr);
    ASSERT_TRUE(reads(kFirst));
    ASSERT_EQ(encoder->command("silent"), "ok: silent, no replies");
    commandSent = false;
    SetTraceHandler(noteSent);
    auto call = std::async(std::launch::async, [] {
        std::array<std::uint8_t, 16> flash{};
        const std::int32_t result = GetFlashData(0x2A00, flash.data());
        char text[1];
        return std::make_pair(result, GetLastCause(text, sizeof text));
    });
    const auto deadline = SteadyClock::now() + kReplyWait;
    while (!commandSent && SteadyClock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // from the trace to the write
    const auto pulled = SteadyClock::now();
    const bool pulledOut = encoder->pullOut();
    const auto [result, cause] = call.get();
    SetTraceHandler(nullptr);
    ASSERT_TRUE(pulledOut);
    EXPECT_LT(SteadyClock::now() - pulled, 1500ms) << "the read went on after the encoder was gone";
    EXPECT_EQ(result, 2);
    EXPECT_EQ(cause, NORVIK_CAUSE_DISCONNECTED);
    EXPECT_EQ(fastRead().result, 1);

    ASSERT_TRUE(encoder->plugIn());
    ASSERT_EQ(encoder->command("answer"), "ok: answering");
    const int opens = handleOpens();
    expectReads(kFirst);
    expectReads(kFirst);
    EXPECT_EQ(handleOpens() - opens, 2) << "connected afresh once";
}

// The first encoder in the walk wins over the kept connection to a later one.
void firstEncoderWins(Rig& rig) {
    Encoder* first = rig.add(kFirst);
    Encoder* second = rig.add(kSecond);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    expectReads(kFirst);
    ASSERT_TRUE(first->pullOut());
    expectReads(kSecond);
    expectReads(kSecond);
    ASSERT_TRUE(first->plugIn());
    expectReads(kFirst);
    expectReads(kFirst);
}

// The encoder exchanged for another between two calls: over the sockets
// the new one serves the same path; on hidraw it gets another node, since
// the kept descriptors hold the old one's number until they are closed.
void exchangedBetweenCalls(Rig& rig) {
    Encoder* old = rig.add(kFirst);
    ASSERT_NE(old, nullptr);
    expectReads(kFirst);
    ASSERT_NE(rig.exchange(*old, kSecond), nullptr);
    const int opens = handleOpens();
    expectReads(kSecond);
    expectReads(kSecond);
    EXPECT_EQ(handleOpens() - opens, 2) << "connected afresh once";
}

// The replies to another process's exchanges between two calls reach the
// kept connection's queues (every open handle gets every report): the next
// export takes its own reply, not theirs with the same command.
void otherProcessBetweenCalls(Rig& rig) {
    Encoder* encoder = rig.add(kFirst);
    ASSERT_NE(encoder, nullptr);
    expectReads(kFirst);
    ASSERT_TRUE(place(*encoder, kSecond));
    const std::optional<std::vector<int>> theirs = inChild(
        [] {
            int wrong = 0;
            for (int i = 0; i < 3; ++i) wrong += reads(kSecond) ? 0 : 1;
            return std::vector<int>{wrong};
        },
        [] {}, kChildWaitMs);
    EXPECT_EQ(theirs, std::optional<std::vector<int>>(std::vector<int>{0}));
    ASSERT_TRUE(place(*encoder, kThird));
    const int opens = handleOpens();
    expectReads(kThird);
    EXPECT_EQ(handleOpens(), opens) << "the kept connection served";
}

// A forked child never uses its parent's connection: it connects afresh;
// the parent's stays its own.
void forkedChild(Rig& rig) {
    ASSERT_NE(rig.add(kFirst), nullptr);
    expectReads(kFirst);
    const int opens = handleOpens();
    const std::optional<std::vector<int>> child = inChild(
        [opens] { return std::vector<int>{reads(kFirst) ? 1 : 0, handleOpens() - opens}; }, [] {}, kChildWaitMs);
    EXPECT_EQ(child, std::optional<std::vector<int>>(std::vector<int>{1, 2})) << "read it, on a connection of its own";
    expectReads(kFirst);
    EXPECT_EQ(handleOpens(), opens);
}

// The reply to a command that missed its wait arrives between two calls:
// the next call takes its own.
void lateReplyBetweenCalls(Rig& rig) {
    Encoder* encoder = rig.add(kFirst);
    ASSERT_NE(encoder, nullptr);
    expectReads(kFirst);
    ASSERT_EQ(encoder->command("delay 2500"), "ok: replies 2500 ms late");
    const auto start = SteadyClock::now();
    EXPECT_EQ(fastRead().result, 2);
    std::this_thread::sleep_until(start + 3500ms);  // the late reply has come meanwhile
    ASSERT_TRUE(place(*encoder, kSecond));
    ASSERT_EQ(encoder->command("delay 0"), "ok: replies at once");
    expectReads(kSecond);
}

// Two processes of four threads each on one encoder: reader information in
// one, card exports with their login in the other; every call gets its own
// reply.
void twoProcessesOfFourThreads(Rig& rig) {
    Encoder* encoder = rig.add(kFirst);
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->command("hand-id 278102A4").rfind("ok", 0), 0u);
    ASSERT_EQ(WRITE_HWEEPROM(0x0123, 0xBEEF), 0);
    std::vector<std::uint8_t> identity(17);
    ASSERT_EQ(GetReaderVersion_Ext(identity.data()), 0);
    std::array<std::uint8_t, 4> handId{};
    ASSERT_EQ(GetHandId(handId.data()), 0);
    const std::vector<Job> maintenance{
        {"GetReaderVersion_Ext", GetReaderVersion_Ext, identity},
        {"READ_HWEEPROM", [](std::uint8_t* b) { return READ_HWEEPROM(0x0123, b); }, {0xBE, 0xEF}},
    };
    const std::vector<Job> cards{
        {"ReadRFID", ReadRFID, {kFirst.begin(), kFirst.end()}},
        {"GetHandId", GetHandId, {handId.begin(), handId.end()}},
        {"FastReadRFID", FastReadRFID, {kFirst.begin(), kFirst.end()}},
    };
    Tally ours;
    const std::optional<std::vector<int>> theirs = inChild(
        [&maintenance] {
            const Tally tally = hammer(maintenance, kHammerThreads, kHammerSeconds);
            return std::vector<int>{tally.calls, tally.wrong};
        },
        [&] { ours = hammer(cards, kHammerThreads, kHammerSeconds); }, kChildWaitMs);
    ASSERT_TRUE(theirs && theirs->size() == 2) << "the other process did not report";
    EXPECT_EQ(ours.wrong, 0) << "of " << ours.calls << " card calls";
    EXPECT_EQ((*theirs)[1], 0) << "of " << (*theirs)[0] << " maintenance calls";
    EXPECT_GE(ours.calls, kFewestCalls);
    EXPECT_GE((*theirs)[0], kFewestCalls);
}

// Reads exactly `size` bytes from fd within the deadline.
bool readAll(int fd, void* data, std::size_t size, SteadyClock::time_point deadline) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t got = ::read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"KeptWhileTheEncoderStays", keptWhileTheEncoderStays},
        {"PulledOutDuringAReadAndPluggedBack", pulledOutDuringAReadAndPluggedBack},
        {"FirstEncoderWins", firstEncoderWins},
        {"ExchangedBetweenCalls", exchangedBetweenCalls},
        {"OtherProcessBetweenCalls", otherProcessBetweenCalls},
        {"ForkedChild", forkedChild},
        {"LateReplyBetweenCalls", lateReplyBetweenCalls},
        {"TwoProcessesOfFourThreads", twoProcessesOfFourThreads},
    };
    return table;
}

Encoder* Rig::add(const Uid& wristband) {
    encoders_.push_back(make_(static_cast<int>(encoders_.size()), wristband));
    return encoders_.back()->started() ? encoders_.back().get() : nullptr;
}

Encoder* Rig::exchange(Encoder& old, const Uid& wristband) {
    for (std::size_t place = 0; place < encoders_.size(); ++place) {
        if (encoders_[place].get() != &old) continue;
        encoders_[place].reset();
        encoders_[place] = make_(static_cast<int>(place), wristband);
        return encoders_[place]->started() ? encoders_[place].get() : nullptr;
    }
    return nullptr;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string hexText(const Uid& wristband) { return hex::text(wristband.data(), wristband.size()); }

Tally hammer(const std::vector<Job>& jobs, int threads, int seconds) {
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
    const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&] {
            while (SteadyClock::now() < end) {
                for (const Job& job : jobs) {
                    std::array<std::uint8_t, 32> buffer{};
                    const bool right = job.call(buffer.data()) == 0 &&
                                       std::equal(job.expected.begin(), job.expected.end(), buffer.begin());
                    ++calls;
                    if (!right) ++wrong;
                }
            }
        });
    for (std::thread& thread : running) thread.join();
    return {calls.load(), wrong.load()};
}

std::optional<std::vector<int>> inChild(const std::function<std::vector<int>()>& job,
                                        const std::function<void()>& ours, int waitMs) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::vector<int> numbers = job();
        const int count = static_cast<int>(numbers.size());
        const bool sent = ::write(channel[1], &count, sizeof count) == static_cast<ssize_t>(sizeof count) &&
                          ::write(channel[1], numbers.data(), numbers.size() * sizeof(int)) ==
                              static_cast<ssize_t>(numbers.size() * sizeof(int));
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    ours();
    std::optional<std::vector<int>> numbers;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    int count = 0;
    if (child > 0 && readAll(channel[0], &count, sizeof count, deadline) && count >= 0 && count < 64) {
        std::vector<int> got(static_cast<std::size_t>(count));
        if (readAll(channel[0], got.data(), got.size() * sizeof(int), deadline)) numbers = got;
    }
    ::close(channel[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);  // ended already, unless it hangs
        ::waitpid(child, nullptr, 0);
    }
    return numbers;
}

}  // namespace norvik::test::kept
