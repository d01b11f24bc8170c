// The library's hidraw backend against a real kernel's HID stack, over two
// transports: encoders are norvik-encoder-sim processes made kernel HID
// devices by norvik-uhid-bridge (uhid, below USB) or by norvik-gadget-bridge
// (a USB gadget on dummy_hcd, found by usbhid on the host side); other HID
// devices are played by the test itself. Needs root, /dev/uhid with
// hid-generic, configfs with libcomposite, usb_f_hid and free dummy_hcd
// controllers, and usbhid; run in a throwaway machine (tests/kernel/run.sh
// boots one), since it creates and destroys HID devices and expects no other
// hidraw device to be present.
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "NorvikReader.h"
#include "support/bridged_encoder.h"
#include "support/kept_link_cases.h"
#include "support/maintenance_round.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "uhid_device.h"
#include "usb_gadget.h"

namespace {

using norvik::sim::DeviceEvent;
using norvik::sim::DeviceIdentity;
using norvik::sim::KernelHidDevice;
using norvik::sim::UhidDevice;
using norvik::sim::UsbGadget;
using norvik::test::BridgedEncoder;
using norvik::test::kPlugWaitMs;
using norvik::test::Subprocess;
using norvik::test::TempDir;
using norvik::test::Transport;
using norvik::test::kept::hexText;
using SteadyClock = std::chrono::steady_clock;
using Uid = std::array<std::uint8_t, 4>;
using namespace std::chrono_literals;

constexpr std::uint16_t kEncoderVendor = 0x10C4;
constexpr std::uint16_t kEncoderProduct = 0x83CD;
constexpr int kWaitMs = norvik::test::kProcessWaitMs;  // bound of every wait for a process or a device
constexpr auto kReplyWait = 2000ms;
constexpr const char* kNodePrefix = "/dev/hidraw";

// A user and group with no rights of their own, and the group the udev rule
// gives the encoder's node to (plugdev).
constexpr uid_t kOrdinaryUser = 1000;
constexpr gid_t kOrdinaryGroup = 1000;
constexpr gid_t kDeviceGroup = 46;

std::unique_ptr<KernelHidDevice> makeDevice(Transport transport) {
    if (transport == Transport::Uhid) return std::make_unique<UhidDevice>();
    return std::make_unique<UsbGadget>();
}

const Uid kGuestA{0x00, 0xA1, 0xC3, 0x0D};
const Uid kGuestB{0x11, 0x22, 0x33, 0x44};

// The number N of "/dev/hidrawN", or -1.
long nodeNumber(const std::string& node) {
    if (node.rfind(kNodePrefix, 0) != 0) return -1;
    return std::strtol(node.c_str() + std::string(kNodePrefix).size(), nullptr, 10);
}

// Descriptors this process holds, and those of them on hidraw nodes.
struct Descriptors {
    int all = 0;
    int hidraw = 0;
};
Descriptors openDescriptors() {
    Descriptors count;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        ++count.all;
        if (target.rfind(kNodePrefix, 0) == 0) ++count.hidraw;
    }
    return count;
}

// An export that never returns holds the export lock, so no later test
// could run: the whole run ends here, with a message.
template <typename Result>
Result resultWithin(std::future<Result>& call, std::chrono::milliseconds bound) {
    if (call.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "FATAL: an export did not return within %lld ms; the run ends here\n",
                     static_cast<long long>(bound.count()));
        std::fflush(nullptr);
        std::_Exit(3);
    }
    return call.get();
}

std::chrono::milliseconds since(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

// A HID device that is not the encoder; it records what hosts send it.
class OtherDevice {
public:
    OtherDevice(Transport transport, std::uint16_t vendorId, std::uint16_t productId)
        : device_(makeDevice(transport)) {
        static unsigned serial = 0;
        const DeviceIdentity identity{vendorId, productId, "", "other HID device",
                                      "norvik-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)};
        std::string error;
        if (!device_->create(identity, error)) {
            ADD_FAILURE() << error;
            return;
        }
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kPlugWaitMs);
        while ((node_ = device_->hidrawNode()).empty() && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    const std::string& node() const { return node_; }

    // Output reports received since the last call. Call it now and then:
    // the kernel queues only a few dozen uhid events (every open and close
    // of the node is one) and drops the rest.
    int outputReports() {
        int count = 0;
        while (readable()) {
            const DeviceEvent event = device_->readEvent();
            if (event.kind == DeviceEvent::Kind::Closed) break;
            if (event.kind == DeviceEvent::Kind::Output) ++count;
        }
        return count;
    }

private:
    bool readable() const {
        pollfd waiting{device_->fd(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

    std::unique_ptr<KernelHidDevice> device_;
    std::string node_;
};

// What one ReadRFID gave: its result, the number read and the cause.
struct WristbandRead {
    int result = -100;
    Uid uid{};
    int cause = -1;
    std::array<char, 512> text{};

    std::string causeText() const { return text.data(); }
};

WristbandRead readWristband() {
    WristbandRead read;
    read.result = ReadRFID(read.uid.data());
    read.cause = GetLastCause(read.text.data(), static_cast<std::int32_t>(read.text.size()));
    return read;
}

// A ReadRFID in a child process as an ordinary user with these groups;
// std::nullopt if it did not end in time.
std::optional<WristbandRead> readAsOrdinaryUser(const std::vector<gid_t>& groups) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const bool dropped = ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(kOrdinaryGroup) == 0 &&
                             ::setuid(kOrdinaryUser) == 0;
        const WristbandRead read = dropped ? readWristband() : WristbandRead{};
        const bool sent = ::write(channel[1], &read, sizeof read) == static_cast<ssize_t>(sizeof read);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::optional<WristbandRead> outcome;
    pollfd waiting{channel[0], POLLIN, 0};
    WristbandRead read;
    if (child > 0 && ::poll(&waiting, 1, kWaitMs) > 0 &&
        ::read(channel[0], &read, sizeof read) == static_cast<ssize_t>(sizeof read))
        outcome = read;
    ::close(channel[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);  // ended already, unless it hangs
        ::waitpid(child, nullptr, 0);
    }
    return outcome;
}

// The ordinary user found the encoder's node and was refused by its
// permissions, and the cause says so.
void expectPermissionRefused(const std::optional<WristbandRead>& read, const std::string& node) {
    ASSERT_TRUE(read.has_value()) << "the ordinary user's call did not end";
    EXPECT_EQ(read->result, 1);
    EXPECT_EQ(read->cause, NORVIK_CAUSE_OPEN_FAILED) << read->causeText();
    EXPECT_NE(read->causeText().find("permission denied"), std::string::npos) << read->causeText();
    EXPECT_NE(read->causeText().find(node), std::string::npos) << read->causeText();
}

void expectRead(const std::optional<WristbandRead>& read, const Uid& wristband) {
    ASSERT_TRUE(read.has_value()) << "the ordinary user's call did not end";
    EXPECT_EQ(read->result, 0) << read->causeText();
    EXPECT_EQ(read->uid, wristband);
}

class KernelHidrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        norvik::test::useRandomLoginCode();
        // No encoder yet: the library drops whatever an earlier test left open.
        Uid uid{};
        ASSERT_EQ(FastReadRFID(uid.data()), 1) << "an encoder is present before the test made one";
    }

    void TearDown() override { CloseReader(); }

    BridgedEncoder& addEncoder(Transport transport, const Uid& wristband, std::vector<std::string> bridgeIds = {}) {
        encoders_.push_back(std::make_unique<BridgedEncoder>(
            transport, dir_.path() + "/" + std::to_string(encoders_.size()), hexText(wristband), std::move(bridgeIds)));
        EXPECT_TRUE(encoders_.back()->started()) << "the simulator or its bridge did not start";
        return *encoders_.back();
    }

    OtherDevice& addOtherDevice(Transport transport, std::uint16_t vendorId, std::uint16_t productId) {
        others_.push_back(std::make_unique<OtherDevice>(transport, vendorId, productId));
        EXPECT_FALSE(others_.back()->node().empty()) << "no hidraw node for an other device";
        return *others_.back();
    }

    TempDir dir_;
    std::vector<std::unique_ptr<OtherDevice>> others_;
    std::vector<std::unique_ptr<BridgedEncoder>> encoders_;  // destroyed first
};

// The cases that hold whatever the transport: each runs over uhid and over USB.
class EncoderTransportTest : public KernelHidrawTest, public ::testing::WithParamInterface<Transport> {
protected:
    BridgedEncoder& addEncoder(const Uid& wristband, std::vector<std::string> bridgeIds = {}) {
        return KernelHidrawTest::addEncoder(GetParam(), wristband, std::move(bridgeIds));
    }
    OtherDevice& addOtherDevice(std::uint16_t vendorId, std::uint16_t productId) {
        return KernelHidrawTest::addOtherDevice(GetParam(), vendorId, productId);
    }
};

INSTANTIATE_TEST_SUITE_P(Transports, EncoderTransportTest, ::testing::Values(Transport::Uhid, Transport::Usb),
                         [](const ::testing::TestParamInfo<Transport>& param) { return norvik::test::transportName(param.param); });

// One way of pulling an encoder out and plugging it in again.
struct PlugWay {
    const char* name;
    std::function<bool(BridgedEncoder&)> pullOut;
    std::function<bool(BridgedEncoder&)> plugIn;
    bool duringRead;  // tried during a read as well (the bridge ended does what the simulator's unplug does)
};

// The ways of the transport: for USB also the gadget unbound from its
// controller, which is what the kernel sees of a cable pulled out.
std::vector<PlugWay> plugWays(Transport transport) {
    std::vector<PlugWay> ways{
        {"bridge ended and restarted", [](BridgedEncoder& e) { return e.stopBridge() == std::optional<int>(0); },
         [](BridgedEncoder& e) { return e.startBridge(); }, false},
        {"simulator unplugged and plugged", [](BridgedEncoder& e) { return e.unplugBySimulator(); },
         [](BridgedEncoder& e) { return e.plugBySimulator(); }, true},
    };
    if (transport == Transport::Usb)
        ways.push_back({"gadget unbound from its controller and bound again",
                        [](BridgedEncoder& e) { return e.unbindGadget(); },
                        [](BridgedEncoder& e) { return e.bindGadget(); }, true});
    return ways;
}

TEST_P(EncoderTransportTest, FrontDeskRoundGoesThroughTheKernel) {
    BridgedEncoder& encoder = addEncoder(kGuestA);
    ASSERT_TRUE(encoder.started());

    EXPECT_EQ(OpenReader(0), 1);
    norvik::test::expectMaintenanceRound();

    Uid uid{};
    EXPECT_EQ(ReadRFID(uid.data()), 0);
    EXPECT_EQ(uid, kGuestA);
    EXPECT_EQ(SetCard(uid.data()), 0);
    std::array<std::uint8_t, 4> password{};
    EXPECT_EQ(GetShoesBarPassword(password.data()), 0);
    for (const std::uint8_t digit : password) EXPECT_TRUE(digit >= '0' && digit <= '9');
    EXPECT_EQ(ClearCard(uid.data()), 0);
    EXPECT_EQ(encoder.command("sounds"), "sounds: 1 8 9");
}

// Pulled out (each way of the transport) between two calls: the next call
// misses it; plugged in again, the call after finds it with no OpenReader.
TEST_P(EncoderTransportTest, EncoderPulledOutBetweenCallsIsMissedAndFoundAgain) {
    BridgedEncoder& encoder = addEncoder(kGuestA);
    ASSERT_TRUE(encoder.started());
    for (const PlugWay& way : plugWays(GetParam())) {
        SCOPED_TRACE(way.name);
        Uid uid{};
        ASSERT_EQ(ReadRFID(uid.data()), 0);
        const std::string node = encoder.node();
        ASSERT_TRUE(way.pullOut(encoder));
        EXPECT_FALSE(std::filesystem::exists(node)) << node << " is still there";
        EXPECT_EQ(ReadRFID(uid.data()), 1);
        ASSERT_TRUE(way.plugIn(encoder));
        uid.fill(0);
        EXPECT_EQ(ReadRFID(uid.data()), 0);
        EXPECT_EQ(uid, kGuestA);
    }
}

// The library's own 2000 ms wait, tried over uhid only to keep the test
// machine's time in bounds: over USB a read times out in the late reply
// during the next export.
TEST_F(KernelHidrawTest, SilentEncoderCostsTheWholeWaitAndKeepsOnlyTheReadHandle) {
    BridgedEncoder& encoder = addEncoder(Transport::Uhid, kGuestA);
    ASSERT_TRUE(encoder.started());
    ASSERT_EQ(encoder.command("silent"), "ok: silent, no replies");

    std::array<std::uint8_t, 16> flash{};
    const auto start = SteadyClock::now();
    EXPECT_EQ(GetFlashData(0x2A00, flash.data()), 2);
    const auto waited = since(start);
    EXPECT_GE(waited, kReplyWait);
    EXPECT_LT(waited, kReplyWait + 1500ms);
    for (const std::uint8_t b : flash) EXPECT_EQ(b, 0xFF);
    char text[1];
    EXPECT_EQ(GetLastCause(text, sizeof text), NORVIK_CAUSE_NO_REPLY);
    EXPECT_EQ(openDescriptors().hidraw, 1) << "the device handle is closed, the read handle stays";
}

// Pulled out (each way of the transport) while an export waits for its
// reply. The wait ends at once with a missed reply, the
// device handle is closed, and the encoder is found again once plugged in.
TEST_P(EncoderTransportTest, EncoderPulledOutDuringAReadEndsTheWaitAtOnce) {
    BridgedEncoder& encoder = addEncoder(kGuestA);
    ASSERT_TRUE(encoder.started());
    for (const PlugWay& way : plugWays(GetParam())) {
        if (!way.duringRead) continue;
        SCOPED_TRACE(way.name);
        ASSERT_EQ(encoder.command("silent"), "ok: silent, no replies");
        struct Outcome {
            int result;
            std::array<std::uint8_t, 16> flash;
            int cause;  // read on the thread that made the call
        };
        auto call = std::async(std::launch::async, [] {
            Outcome outcome{};
            outcome.result = GetFlashData(0x2A00, outcome.flash.data());
            char text[1];
            outcome.cause = GetLastCause(text, sizeof text);
            return outcome;
        });
        // Connected (the device and the read handle are open): it sends at
        // once and waits.
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWaitMs);
        while (openDescriptors().hidraw < 2 && SteadyClock::now() < deadline) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(200ms);
        const auto pulled = SteadyClock::now();
        ASSERT_TRUE(way.pullOut(encoder));
        const Outcome outcome = resultWithin(call, std::chrono::milliseconds(kWaitMs));
        EXPECT_LT(since(pulled), 1500ms) << "the read went on after the device was gone";
        EXPECT_EQ(outcome.result, 2);
        EXPECT_EQ(outcome.cause, NORVIK_CAUSE_DISCONNECTED);
        for (const std::uint8_t b : outcome.flash) EXPECT_EQ(b, 0xFF);
        EXPECT_LE(openDescriptors().hidraw, 1) << "the device handle is closed";
        Uid uid{};
        EXPECT_EQ(ReadRFID(uid.data()), 1);
        EXPECT_EQ(openDescriptors().hidraw, 0);

        ASSERT_TRUE(way.plugIn(encoder));
        ASSERT_EQ(encoder.command("answer"), "ok: answering");
        EXPECT_EQ(ReadRFID(uid.data()), 0);
        EXPECT_EQ(uid, kGuestA);
    }
}

// The reply to a timed-out command comes 2500 ms after it, while the next
// export waits for its own: an export that compares the echo refuses it.
TEST_P(EncoderTransportTest, LateReplyDuringTheNextExportIsRefused) {
    BridgedEncoder& encoder = addEncoder(kGuestA);
    ASSERT_TRUE(encoder.started());
    ASSERT_EQ(encoder.command("delay 2500"), "ok: replies 2500 ms late");

    std::array<std::uint8_t, 16> flash{};
    EXPECT_EQ(GetFlashData(0x2A00, flash.data()), 2);
    Uid uid{};
    const auto start = SteadyClock::now();
    EXPECT_EQ(FastReadRFID(uid.data()), 2);
    EXPECT_LT(since(start), kReplyWait) << "the late reply of the flash read did not arrive";
}

// The late reply arrives between two exports: the next export's fresh read
// handle never sees it, so even the same command gets its own reply. The
// old read handle is still open then, so usbhid still polls the device: USB
// takes the same path as uhid here, and only uhid is tried.
TEST_F(KernelHidrawTest, LateReplyBeforeTheNextExportIsNotSeen) {
    BridgedEncoder& encoder = addEncoder(Transport::Uhid, kGuestA);
    ASSERT_TRUE(encoder.started());
    ASSERT_EQ(encoder.command("delay 2500"), "ok: replies 2500 ms late");

    Uid uid{};
    const auto start = SteadyClock::now();
    EXPECT_EQ(FastReadRFID(uid.data()), 2);
    std::this_thread::sleep_for(2500ms + 1000ms - since(start));  // the late reply has come meanwhile
    ASSERT_EQ(encoder.command("place guest " + hexText(kGuestB)), "ok: guest " + hexText(kGuestB) + " on the antenna");
    ASSERT_EQ(encoder.command("delay 0"), "ok: replies at once");
    EXPECT_EQ(FastReadRFID(uid.data()), 0);
    EXPECT_EQ(uid, kGuestB);
}

// Devices earlier in the walk whose ids differ (only the vendor right, only
// the product right, neither) are passed over and sent nothing, an encoder
// that the bridge shows under another product id among them. The kernel
// serves at most four USB HID gadgets at once: the device with neither id
// right is a uhid one whatever the transport.
TEST_P(EncoderTransportTest, DevicesWithOtherIdsArePassedOverAndSentNothing) {
    OtherDevice* others[] = {&addOtherDevice(kEncoderVendor, 0x0001), &addOtherDevice(0x1234, kEncoderProduct),
                             &KernelHidrawTest::addOtherDevice(Transport::Uhid, 0x1234, 0x5678)};
    BridgedEncoder& disguised = addEncoder(kGuestB, {"--vid", "10C4", "--pid", "83CE"});
    ASSERT_TRUE(disguised.started());
    Uid uid{};
    EXPECT_EQ(ReadRFID(uid.data()), 1) << "no encoder among them";

    BridgedEncoder& encoder = addEncoder(kGuestA);
    ASSERT_TRUE(encoder.started());
    for (const OtherDevice* other : others) ASSERT_LT(nodeNumber(other->node()), nodeNumber(encoder.node()));
    ASSERT_LT(nodeNumber(disguised.node()), nodeNumber(encoder.node()));
    EXPECT_EQ(OpenReader(0), 1);
    EXPECT_EQ(ReadRFID(uid.data()), 0);
    EXPECT_EQ(uid, kGuestA);
    for (OtherDevice* other : others) EXPECT_EQ(other->outputReports(), 0) << other->node();
    EXPECT_EQ(encoder.command("sounds"), "sounds: 1");
    EXPECT_EQ(disguised.command("sounds"), "sounds: none");
}

// Two encoders: the first in walk order is used, on every call; hidraw2
// comes before hidraw10 although "hidraw10" sorts first as text. uhid
// devices fill the numbers between them.
TEST_P(EncoderTransportTest, FirstEncoderInNumericOrderIsUsed) {
    const auto fillUpTo = [this](long number) {
        while (others_.empty() || nodeNumber(others_.back()->node()) < number - 1)
            if (KernelHidrawTest::addOtherDevice(Transport::Uhid, 0x1234, 0x0001).node().empty()) return;
    };
    fillUpTo(2);
    BridgedEncoder& first = addEncoder(kGuestA);
    fillUpTo(10);
    BridgedEncoder& second = addEncoder(kGuestB);
    ASSERT_EQ(first.node(), "/dev/hidraw2");
    ASSERT_EQ(second.node(), "/dev/hidraw10");

    for (int call = 0; call < 2; ++call) {
        Uid uid{};
        EXPECT_EQ(ReadRFID(uid.data()), 0);
        EXPECT_EQ(uid, kGuestA);
    }
    EXPECT_EQ(OpenReader(0), 1);
    EXPECT_EQ(first.command("sounds"), "sounds: 1");
    EXPECT_EQ(second.command("sounds"), "sounds: none");
}

// The library's own descriptors, whatever the transport: checked over uhid,
// where a connect is cheap (usbhid holds every first open 50 ms).
TEST_F(KernelHidrawTest, DescriptorsStayBoundedOverManyCalls) {
    OtherDevice& other = addOtherDevice(Transport::Uhid, 0x1234, 0x5678);
    BridgedEncoder& encoder = addEncoder(Transport::Uhid, kGuestA);
    ASSERT_TRUE(encoder.started());
    Uid uid{};
    ASSERT_EQ(FastReadRFID(uid.data()), 0);
    const Descriptors before = openDescriptors();
    EXPECT_EQ(before.hidraw, 2) << "the device handle and the read handle";

    std::array<std::uint8_t, 17> identity{};
    int sentToOther = 0;
    for (int call = 0; call < 100; ++call) {
        ASSERT_EQ(FastReadRFID(uid.data()), 0) << "call " << call;
        ASSERT_EQ(GetReaderVersion_Ext(identity.data()), 0) << "call " << call;
        sentToOther += other.outputReports();
    }
    const Descriptors after = openDescriptors();
    EXPECT_EQ(after.all, before.all);
    EXPECT_EQ(after.hidraw, before.hidraw);
    EXPECT_EQ(sentToOther, 0);
}

// The connection kept from one export to the next (support/kept_link_cases.h)
// over each transport: bridged simulators, which the walk takes in the order
// of their nodes (a new device gets the lowest free number).
class BridgedKeptEncoder final : public norvik::test::kept::Encoder {
public:
    BridgedKeptEncoder(Transport transport, const std::string& directory, const Uid& wristband)
        : encoder_(transport, directory, hexText(wristband)) {}

    bool started() const override { return encoder_.started(); }
    std::string command(const std::string& line) override { return encoder_.command(line); }
    bool pullOut() override { return encoder_.unplugBySimulator(); }
    bool plugIn() override { return encoder_.plugBySimulator(); }

private:
    BridgedEncoder encoder_;
};

class KeptLinkOverTheKernel : public KernelHidrawTest,
                              public ::testing::WithParamInterface<std::tuple<norvik::test::kept::Case, Transport>> {};

TEST_P(KeptLinkOverTheKernel, Holds) {
    const auto& [keptCase, transport] = GetParam();
    norvik::test::kept::Rig rig([this, transport = transport](int place, const Uid& wristband) {
        return std::make_unique<BridgedKeptEncoder>(transport, dir_ / ("kept" + std::to_string(place)), wristband);
    });
    keptCase.run(rig);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptLinkOverTheKernel,
                         ::testing::Combine(::testing::ValuesIn(norvik::test::kept::cases()),
                                            ::testing::Values(Transport::Uhid, Transport::Usb)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    norvik::test::transportName(std::get<1>(row.param));
                         });

// hidraw nodes are root's alone unless a rule gives them to a group: a
// caller who may not open the first encoder's node gets the second; with
// neither openable, no encoder at all, and the cause names the refusal.
TEST_P(EncoderTransportTest, NodeTheCallerMayNotOpenIsPassedOver) {
    BridgedEncoder& closed = addEncoder(kGuestA);
    BridgedEncoder& shared = addEncoder(kGuestB);
    ASSERT_TRUE(closed.started() && shared.started());
    ASSERT_LT(nodeNumber(closed.node()), nodeNumber(shared.node()));
    ASSERT_EQ(::chown(shared.node().c_str(), 0, kDeviceGroup), 0);
    ASSERT_EQ(::chmod(shared.node().c_str(), 0660), 0);

    expectRead(readAsOrdinaryUser({kDeviceGroup}), kGuestB);
    expectPermissionRefused(readAsOrdinaryUser({}), closed.node());
}

// The shipped udev rule, tried with "udevadm test" on a bridged encoder and
// on another device of the same transport. Before it, an ordinary member of
// plugdev is refused the encoder's node, and the cause says so; after it, the
// encoder's node belongs to plugdev with mode 0660 and the uaccess tag and
// the same user reads the wristband; the other device's node stays root's.
// Over USB the rule sees the device as udev sees an encoder on a USB port.
TEST_P(EncoderTransportTest, UdevRuleGivesTheEncoderToPlugdevAndTheSeat) {
    const char* udevadm = std::getenv("NORVIK_UDEVADM");
    if (udevadm == nullptr || *udevadm == '\0') GTEST_SKIP() << "no udevadm with the project's rule";
    OtherDevice& other = addOtherDevice(0x1234, kEncoderProduct);
    BridgedEncoder& encoder = addEncoder(kGuestA);
    ASSERT_TRUE(encoder.started());

    // udevadm writes its findings to standard error.
    const auto applyRules = [udevadm](const std::string& node) {
        const std::string syspath = "/sys/class/hidraw/" + node.substr(node.rfind('/') + 1);
        Subprocess run;
        std::string output;
        if (!run.start("/bin/sh", {"-c", "exec \"$0\" test --action=add \"$1\" 2>&1", udevadm, syspath},
                       Subprocess::Input::DevNull))
            return output;
        while (const std::optional<std::string> line = run.readLine(kWaitMs)) output += *line + "\n";
        EXPECT_EQ(run.waitForExit(kWaitMs), std::optional<int>(0)) << output;
        return output;
    };
    struct Access {
        gid_t group;
        mode_t mode;
    };
    const auto access = [](const std::string& node) {
        struct stat info {};
        EXPECT_EQ(::stat(node.c_str(), &info), 0) << node;
        return Access{info.st_gid, info.st_mode & 07777};
    };

    expectPermissionRefused(readAsOrdinaryUser({kDeviceGroup}), encoder.node());

    const std::string encoderFindings = applyRules(encoder.node());
    EXPECT_NE(encoderFindings.find("TAGS=:uaccess:"), std::string::npos) << encoderFindings;
    EXPECT_EQ(access(encoder.node()).group, kDeviceGroup);
    EXPECT_EQ(access(encoder.node()).mode, 0660u);
    const std::string otherFindings = applyRules(other.node());
    EXPECT_EQ(otherFindings.find("uaccess"), std::string::npos) << otherFindings;
    EXPECT_EQ(access(other.node()).group, 0u);
    EXPECT_EQ(access(other.node()).mode, 0600u);

    expectRead(readAsOrdinaryUser({kDeviceGroup}), kGuestA);
}

}  // namespace
