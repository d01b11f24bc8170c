// The virtual HID backend against small devices played by threads of this
// test: which directory entries are members and which can be opened, and
// how a read treats what the device sends.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/platform/hid_platform.h"
#include "support/temp_dir.h"

namespace {

using norvik::link::HidAttributes;
using norvik::link::HidHandle;
using norvik::link::HidPlatform;
using norvik::link::kNoHandle;
using norvik::link::kReportSize;
using norvik::link::ReadOutcome;
using norvik::link::virtualHidPlatform;
using Bytes = std::vector<std::uint8_t>;

// Two 16-bit numbers, low byte first: C4 10 reads as vendor 0x10C4 and CD 83 as product 0x83CD,
// the pair kEncoder expects.
const Bytes kEncoderGreeting{0xC4, 0x10, 0xCD, 0x83};
// Long enough that a read which ended by time-out instead of at once would
// be told apart by its outcome, not by a clock.
constexpr int kLongWaitMs = 10000;
// For the rows that must time out, which spend the whole wait.
constexpr int kShortWaitMs = 100;

// Bytes from index 2 on follow their position, so a shifted or cut copy compares unequal. For code
// 0x56, byte 2 is 0x58 and byte 19 is 0x69.
Bytes report(std::uint8_t code) {
    Bytes r(kReportSize, 0);
    r[0] = 1;
    r[1] = code;
    for (int i = 2; i < kReportSize; ++i) r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(code + i);
    return r;
}

// The copy takes the terminating zero along when it fits: a path of 107 characters fills the 108
// bytes of sun_path exactly. A longer one is cut without a terminator.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
    return address;
}

// SOCK_SEQPACKET keeps message boundaries, which the short, long and empty message rows depend on.
// A failure is recorded in the running test, and the descriptor is returned even then. The socket
// file that bind creates outlives the descriptor; makeDeadSocket builds on that.
int listenAt(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// What a device does with each connection.
struct DeviceScript {
    std::optional<Bytes> greeting = kEncoderGreeting;  // std::nullopt: says nothing
    bool hangUpAtOnce = false;                         // closes right after accepting
    std::vector<Bytes> answer;                         // sent for each message received
    bool hangUpAfterAnswer = false;
};

// A virtual HID device played by a thread listening at `path`.
class FakeDevice {
public:
    // The socket is already listening when the constructor returns, so a client can connect before
    // the thread first polls; the backlog holds it until accept. The thread starts last because
    // run() needs both the listener and the stop pipe.
    FakeDevice(const std::string& path, DeviceScript script) : script_(std::move(script)), listener_(listenAt(path)) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
        thread_ = std::thread([this] { run(); });
    }

    // The byte in the pipe wakes a poll that has no time limit of its own.
    ~FakeDevice() {
        (void)!::write(stop_[1], "x", 1);
        // Joining comes before closing: the thread still polls these descriptors until it has seen
        // the stop byte.
        thread_.join();
        for (const int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
    }

    // Returns a copy, since the device thread may append to the list while the test looks at it.
    std::vector<Bytes> received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    // One thread serves the listener and all connections. The poll set is rebuilt each round:
    // index 0 is the stop pipe, 1 the listener, and connections start at 2.
    void run() {
        std::vector<int> connections;
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const int fd : connections) fds.push_back({fd, POLLIN, 0});
            // A poll that fails, for instance when a signal interrupts it, leaves no usable
            // revents, so the round starts over.
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) break;
            std::vector<int> open;
            // A connection is kept if it was quiet or if serve() kept it open. A client that
            // closes its end also shows up in revents, and serve() then closes this side.
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents == 0 || serve(fds[i].fd)) open.push_back(fds[i].fd);
            // A new connection joins the set here and is first polled in the next round, after its
            // greeting has gone out.
            if (fds[1].revents != 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0 && greet(fd)) open.push_back(fd);
            }
            connections = open;
        }
        for (const int fd : connections) ::close(fd);
    }

    // False when the connection is closed.
    bool greet(int fd) {
        // MSG_NOSIGNAL turns a send to a client that has already left into an error return;
        // otherwise SIGPIPE would end the whole test process.
        if (script_.greeting) ::send(fd, script_.greeting->data(), script_.greeting->size(), MSG_NOSIGNAL);
        if (!script_.hangUpAtOnce) return true;
        ::close(fd);
        return false;
    }

    // The buffer is larger than a report, so a command sent too long would be recorded with its
    // wrong length instead of being cut to 20 bytes.
    bool serve(int fd) {
        std::uint8_t message[64];
        const ssize_t got = ::recv(fd, message, sizeof message, 0);
        if (got > 0) {
            // The message is recorded before any answer goes out. A test that has read the answer
            // can therefore count on received() holding the command. The lock is released before
            // the sends.
            std::lock_guard<std::mutex> guard(lock_);
            received_.emplace_back(message, message + got);
        }
        if (got > 0) {
            for (const Bytes& m : script_.answer) ::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
            // With an empty answer and hangUpAfterAnswer set, the client's first message simply
            // ends the connection.
            if (!script_.hangUpAfterAnswer) return true;
        }
        ::close(fd);
        return false;
    }

    const DeviceScript script_;
    const int listener_;
    int stop_[2] = {-1, -1};
    std::mutex lock_;
    std::vector<Bytes> received_;
    std::thread thread_;
};

using norvik::test::TempDir;

void makeFile(const std::string& path) { std::ofstream(path) << "not a socket"; }

// A socket file whose listener has been closed: connecting is refused.
void makeDeadSocket(const std::string& path) { ::close(listenAt(path)); }

// Returning false lets the walk go on to the next entry, so the whole list is collected and
// nothing is opened here.
std::vector<std::string> memberPaths(HidPlatform& hid) {
    std::vector<std::string> paths;
    hid.walkInterfaces([&](const std::string& path) {
        paths.push_back(path);
        return false;
    });
    return paths;
}

TEST(VirtualHidEnumeration, MembersAreTheEntriesInPlainByteOrder) {
    TempDir dir;
    // Plain byte order, not a locale's: digits, upper case, '_', lower case.
    const std::vector<std::string> sorted{"10", "9", "B", "_x", "a.sock", "b"};
    // Created out of order, so that creation order cannot pass for sorted order. In bytes "10"
    // comes before "9", and '_' (0x5F) lies between the upper and lower case letters.
    for (const char* name : {"b", "_x", "9", "a.sock", "B", "10"}) makeFile(dir / name);

    std::vector<std::string> expected;
    for (const std::string& name : sorted) expected.push_back(dir / name);
    EXPECT_EQ(memberPaths(virtualHidPlatform(dir.path())), expected);
}

TEST(VirtualHidEnumeration, OnlyTheFirst128EntriesAreMembers) {
    TempDir dir;
    // Three digits make byte order equal number order: of e000 to e129, the first 128 end at e127.
    for (int i = 0; i < 130; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "e%03d", i);
        makeFile(dir / name);
    }
    const std::vector<std::string> members = memberPaths(virtualHidPlatform(dir.path()));
    ASSERT_EQ(members.size(), 128u);
    EXPECT_EQ(members.back(), dir / "e127");
}

TEST(VirtualHidEnumeration, MissingDirectoryHasNoMembers) {
    TempDir dir;
    EXPECT_TRUE(memberPaths(virtualHidPlatform(dir / "missing")).empty());
    const norvik::link::WalkEnd end =
        virtualHidPlatform(dir / "missing").walkInterfaces([](const std::string&) { return false; });
    // An empty list alone would look like an empty directory; the walk's end tells the two apart
    // and names the path that failed.
    EXPECT_FALSE(end.listed);
    EXPECT_EQ(end.error.path, dir / "missing");
}

// What stands at a directory entry, and whether the walk may open it.
enum class Entry { Device, RegularFile, Directory, DeadSocket };

struct OpeningCase {
    const char* name;
    Entry entry;
    DeviceScript script;
    std::optional<HidAttributes> attributes;  // std::nullopt: not openable
};

const HidAttributes kEncoder{0x10C4, 0x83CD};

// The letter prefixes keep the rows in byte order, because the test matches members[i] with
// cases[i]. A new row must sort after the one before it.
std::vector<OpeningCase> openingCases() {
    DeviceScript other;
    other.greeting = Bytes{0x34, 0x12, 0x78, 0x56};
    DeviceScript shortGreeting;
    shortGreeting.greeting = Bytes{0xC4, 0x10, 0xCD};
    DeviceScript longGreeting;
    longGreeting.greeting = Bytes{0xC4, 0x10, 0xCD, 0x83, 0x00};
    DeviceScript mute;  // costs the whole 1000 ms greeting wait
    mute.greeting = std::nullopt;
    DeviceScript hangsUp;
    hangsUp.greeting = std::nullopt;
    hangsUp.hangUpAtOnce = true;

    return {
        {"a-encoder", Entry::Device, {}, kEncoder},
        {"b-other-device", Entry::Device, other, HidAttributes{0x1234, 0x5678}},
        {"c-regular-file", Entry::RegularFile, {}, std::nullopt},
        {"d-directory", Entry::Directory, {}, std::nullopt},
        {"e-server-gone", Entry::DeadSocket, {}, std::nullopt},
        {"f-short-greeting", Entry::Device, shortGreeting, std::nullopt},
        {"g-long-greeting", Entry::Device, longGreeting, std::nullopt},
        {"h-no-greeting", Entry::Device, mute, std::nullopt},
        {"i-hangs-up", Entry::Device, hangsUp, std::nullopt},
    };
}

TEST(VirtualHidOpening, OnlyEntriesThatGreetWithFourBytesOpen) {
    TempDir dir;
    const std::vector<OpeningCase> cases = openingCases();
    // Held by pointer because a FakeDevice cannot be moved: its thread uses `this`. Declared after
    // dir, the devices stop before the directory object is destroyed.
    std::vector<std::unique_ptr<FakeDevice>> devices;
    for (const OpeningCase& c : cases) {
        const std::string path = dir / c.name;
        switch (c.entry) {
            case Entry::Device: devices.push_back(std::make_unique<FakeDevice>(path, c.script)); break;
            case Entry::RegularFile: makeFile(path); break;
            case Entry::Directory: std::filesystem::create_directory(path); break;
            case Entry::DeadSocket: makeDeadSocket(path); break;
        }
    }

    HidPlatform& hid = virtualHidPlatform(dir.path());
    const std::vector<std::string> members = memberPaths(hid);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(members.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(members[i], dir / cases[i].name);
        const HidHandle handle = hid.openDevice(members[i]);
        ASSERT_EQ(handle != kNoHandle, cases[i].attributes.has_value());
        if (handle == kNoHandle) continue;
        HidAttributes got;
        ASSERT_TRUE(hid.attributes(handle, got));
        EXPECT_EQ(got.vendorId, cases[i].attributes->vendorId);
        EXPECT_EQ(got.productId, cases[i].attributes->productId);
        hid.close(handle);
    }
}

// A truncated path must not reach the socket its first 107 bytes name.
TEST(VirtualHidOpening, PathLongerThanASocketAddressIsNotOpenable) {
    TempDir dir;
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    // The extra 1 is the separator: a directory path of 20 characters gets 86 'z', and 20 + 1 + 86
    // = 107.
    const std::string reachable = dir / std::string(longest - dir.path().size() - 1, 'z');
    ASSERT_EQ(reachable.size(), longest);
    FakeDevice device(reachable, {});
    // A regular file of 108 characters whose first 107 name the live socket, so it could only open
    // through truncation.
    makeFile(reachable + "z");

    HidPlatform& hid = virtualHidPlatform(dir.path());
    const HidHandle handle = hid.openDevice(reachable);
    // Shows that the device answers at the longest path, so the refusals below come from the one
    // extra character.
    EXPECT_NE(handle, kNoHandle);
    hid.close(handle);
    EXPECT_EQ(hid.openDevice(reachable + "z"), kNoHandle);
    EXPECT_EQ(hid.openReadHandle(reachable + "z"), kNoHandle);
}

struct ReadCase {
    const char* name;
    DeviceScript script;
    int waitMs;
    ReadOutcome outcome;
};

const Bytes kReply = report(0x56);

// Where junk precedes the reply, one read call must skip it and still return the report. The empty
// message matters because recv returns 0 for it, as it does for a closed connection. In the
// hang-up rows the long wait separates Failed from TimedOut.
std::vector<ReadCase> readCases() {
    const auto answering = [](std::vector<Bytes> messages, bool hangUp) {
        DeviceScript script;
        script.answer = std::move(messages);
        script.hangUpAfterAnswer = hangUp;
        return script;
    };
    return {
        {"Reply", answering({kReply}, false), kLongWaitMs, ReadOutcome::Report},
        {"ShortMessageIgnored", answering({Bytes(7, 0xAA), kReply}, false), kLongWaitMs, ReadOutcome::Report},
        {"LongMessageIgnored", answering({Bytes(21, 0xBB), kReply}, false), kLongWaitMs, ReadOutcome::Report},
        {"EmptyMessageIgnored", answering({Bytes{}, kReply}, false), kLongWaitMs, ReadOutcome::Report},
        {"ReplyQueuedBeforeHangUp", answering({kReply}, true), kLongWaitMs, ReadOutcome::Report},
        {"Silent", answering({}, false), kShortWaitMs, ReadOutcome::TimedOut},
        {"OnlyShortMessage", answering({Bytes(7, 0xAA)}, false), kShortWaitMs, ReadOutcome::TimedOut},
        {"HangsUp", answering({}, true), kLongWaitMs, ReadOutcome::Failed},
        {"HangsUpAfterShortMessage", answering({Bytes(7, 0xAA)}, true), kLongWaitMs, ReadOutcome::Failed},
    };
}

// Found by GoogleTest through argument lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class VirtualHidRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VirtualHidRead, TakesOnlyTwentyByteMessagesAsReports) {
    const ReadCase& c = GetParam();
    TempDir dir;
    FakeDevice device(dir / "encoder", c.script);
    HidPlatform& hid = virtualHidPlatform(dir.path());
    const HidHandle handle = hid.openDevice(dir / "encoder");
    ASSERT_NE(handle, kNoHandle);

    const Bytes command = report(0x56);
    hid.write(handle, command.data());
    // Filled with 0xFF so that a read which reports success without writing the buffer does not
    // match kReply.
    Bytes got(kReportSize, 0xFF);
    EXPECT_EQ(hid.read(handle, got.data(), c.waitMs), c.outcome);
    if (c.outcome == ReadOutcome::Report) {
        EXPECT_EQ(got, kReply);
        EXPECT_EQ(device.received(), std::vector<Bytes>{command});  // one message of 20 bytes
    }
    hid.close(handle);
}

// The row names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, hence no hyphens as in openingCases().
INSTANTIATE_TEST_SUITE_P(Devices, VirtualHidRead, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& row) { return row.param.name; });

// A connection may serve a later export while the same socket file is at
// its path and the device keeps the connection open.
TEST(VirtualHidKept, ConnectionServesWhileTheSameDeviceKeepsIt) {
    TempDir dir;
    const std::string path = dir / "encoder";
    DeviceScript hangsUpAfterAMessage;
    hangsUpAfterAMessage.hangUpAfterAnswer = true;
    FakeDevice device(path, hangsUpAfterAMessage);
    HidPlatform& hid = virtualHidPlatform(dir.path());
    const HidHandle kept = hid.openDevice(path);
    const HidHandle dropped = hid.openDevice(path);
    ASSERT_TRUE(kept != kNoHandle && dropped != kNoHandle);
    EXPECT_TRUE(hid.stillServes(kept, path));
    EXPECT_FALSE(hid.stillServes(kept, dir / "other"));

    const Bytes command = report(0x56);
    ASSERT_TRUE(hid.write(dropped, command.data()));
    Bytes got(kReportSize);
    ASSERT_EQ(hid.read(dropped, got.data(), kLongWaitMs), ReadOutcome::Failed);  // the device closed it
    EXPECT_FALSE(hid.stillServes(dropped, path));
    EXPECT_TRUE(hid.stillServes(kept, path));

    // Another device listens at the path now; the first still serves its
    // connection, but through a socket file that is gone.
    std::filesystem::remove(path);
    FakeDevice successor(path, {});
    EXPECT_FALSE(hid.stillServes(kept, path));
    hid.close(kept);
    hid.close(dropped);
}

}  // namespace
