// The hidraw backend's own logic on a made-up sysfs tree and device
// directory: which nodes the walk lists and in which order, the identifiers
// read from each device's uevent file, and which node the link ends up on.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/platform/hid_linux.h"
#include "link/reader_link.h"
#include "support/reader_seams.h"
#include "support/temp_dir.h"

namespace {

using norvik::link::HidAttributes;
using norvik::link::HidHandle;
using norvik::link::HidPlatform;
using norvik::link::kNoHandle;
using norvik::link::ReadOutcome;
using norvik::test::TempDir;

constexpr const char* kEncoderUevent = "DRIVER=hid-generic\nHID_ID=0003:000010C4:000083CD\nHID_NAME=encoder\n";
constexpr const char* kOtherUevent = "HID_ID=0003:00001234:00005678\n";

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HidrawWalkTest : public ::testing::Test {
protected:
    HidrawWalkTest() : platform_(norvik::link::makeHidrawPlatform({root_ / "sys", root_ / "dev"})) {
        std::filesystem::create_directories(root_ / "sys/class/hidraw");
        std::filesystem::create_directories(root_ / "dev");
    }

    // A hidraw device in sysfs with this uevent text (none: no uevent file),
    // and its node in the device directory unless `withNode` is false.
    void addDevice(const std::string& name, const std::optional<std::string>& uevent, bool withNode = true) {
        const std::string device = root_ / ("sys/class/hidraw/" + name + "/device");
        std::filesystem::create_directories(device);
        if (uevent) std::ofstream(device + "/uevent") << *uevent;
        if (withNode) std::ofstream{node(name)};
    }
    std::string node(const std::string& name) const { return root_ / ("dev/" + name); }

    // The paths the walk lists, in its order.
    std::vector<std::string> listed() {
        std::vector<std::string> paths;
        platform_->walkInterfaces([&](const std::string& path) {
            paths.push_back(path);
            return false;
        });
        return paths;
    }

    // The identifiers of one listed node, opened as the link opens it.
    std::optional<HidAttributes> identifiers(const std::string& name) {
        const HidHandle device = platform_->openDevice(node(name));
        if (device == kNoHandle) return std::nullopt;
        HidAttributes ids;
        const bool known = platform_->attributes(device, ids);
        platform_->close(device);
        return known ? std::optional<HidAttributes>(ids) : std::nullopt;
    }

    TempDir root_;
    std::unique_ptr<HidPlatform> platform_;
};

TEST_F(HidrawWalkTest, ListsHidrawNodesInNumericOrder) {
    for (const char* name : {"hidraw10", "hidraw2", "hidraw1", "hidraw", "hidrawx", "hidraw-3", "hidraw2a", "input0"})
        addDevice(name, kEncoderUevent);
    EXPECT_EQ(listed(), (std::vector<std::string>{node("hidraw1"), node("hidraw2"), node("hidraw10")}));
}

TEST_F(HidrawWalkTest, ListsOnlyTheFirst128Nodes) {
    for (int number = 129; number >= 0; --number) addDevice("hidraw" + std::to_string(number), kEncoderUevent);
    const std::vector<std::string> paths = listed();
    ASSERT_EQ(paths.size(), 128u);
    EXPECT_EQ(paths.front(), node("hidraw0"));
    EXPECT_EQ(paths.back(), node("hidraw127"));
}

TEST_F(HidrawWalkTest, NoHidrawClassListsNothing) {
    std::filesystem::remove_all(root_ / "sys/class");
    EXPECT_TRUE(listed().empty());
}

TEST_F(HidrawWalkTest, IdentifiersComeFromTheHidIdLineOfTheUevent) {
    struct Case {
        const char* what;
        std::optional<std::string> uevent;
        std::optional<std::array<std::uint16_t, 2>> ids;
    };
    const Case cases[] = {
        {"USB encoder", std::string(kEncoderUevent), {{0x10C4, 0x83CD}}},
        {"other bus", std::string("HID_ID=0005:0000045E:000002E0\n"), {{0x045E, 0x02E0}}},
        {"lower case", std::string("HID_ID=0003:000010c4:000083cd"), {{0x10C4, 0x83CD}}},
        {"no HID_ID line", std::string("DRIVER=hid-generic\nHID_NAME=x\n"), std::nullopt},
        {"vendor beyond 16 bits", std::string("HID_ID=0003:000110C4:000083CD\n"), std::nullopt},
        {"product beyond 16 bits", std::string("HID_ID=0003:000010C4:100083CD\n"), std::nullopt},
        {"product missing", std::string("HID_ID=0003:000010C4\n"), std::nullopt},
        {"empty vendor", std::string("HID_ID=0003::000083CD\n"), std::nullopt},
        {"trailing garbage", std::string("HID_ID=0003:000010C4:000083CDZ\n"), std::nullopt},
        {"fourth field", std::string("HID_ID=0003:000010C4:000083CD:0001\n"), std::nullopt},
        {"too many digits", std::string("HID_ID=0003:0000000010C4:000083CD\n"), std::nullopt},
        {"no uevent file", std::nullopt, std::nullopt},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "hidraw" + std::to_string(number++);
        addDevice(name, c.uevent);
        const std::optional<HidAttributes> ids = identifiers(name);
        ASSERT_EQ(ids.has_value(), c.ids.has_value());
        if (!ids) continue;
        EXPECT_EQ(ids->vendorId, (*c.ids)[0]);
        EXPECT_EQ(ids->productId, (*c.ids)[1]);
    }
}

// The link over the made-up tree: a node that cannot be opened and a device
// with other identifiers are passed over, hidraw2 is taken before hidraw10,
// and only the encoder's node receives the command. The walk reads sysfs:
// it opens no node but the encoder's (inotify sees every open).
TEST_F(HidrawWalkTest, LinkSendsOnlyToTheFirstEncoderInNumericOrder) {
    addDevice("hidraw0", kEncoderUevent, false);
    addDevice("hidraw1", kOtherUevent);
    addDevice("hidraw2", kEncoderUevent);
    addDevice("hidraw10", kEncoderUevent);
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    for (const char* name : {"hidraw1", "hidraw10"}) ASSERT_GE(::inotify_add_watch(opens, node(name).c_str(), IN_OPEN), 0);

    norvik::link::ReaderLink& link = norvik::link::ReaderLink::instance();
    norvik::test::setHidPlatform(platform_.get());
    const bool found = link.reconnect();
    link.command() = {1, 0x56, 0xA5};
    link.sendCommand();
    norvik::test::resetLink();
    norvik::test::setHidPlatform(nullptr);
    alignas(inotify_event) char events[256];
    EXPECT_LT(::read(opens, events, sizeof events), 0) << "another node was opened";
    ::close(opens);

    ASSERT_TRUE(found);
    const std::string sent = contents(node("hidraw2"));
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent.substr(0, 3), std::string("\x01\x56\xA5"));
    EXPECT_EQ(contents(node("hidraw1")), "");
    EXPECT_EQ(contents(node("hidraw10")), "");
    EXPECT_FALSE(std::filesystem::exists(node("hidraw0")));
}

// The read contract: a read brings exactly one 20-byte report or fails. A
// report of another length (hidraw hands over whatever the device sent, cut
// to the reader's buffer) is another report of the device, passed over while
// the wait goes on; it is never padded or cut into a reply. The node is a
// FIFO, written by the test as the device.
TEST_F(HidrawWalkTest, ReadsOnlyTwentyByteReports) {
    addDevice("hidraw0", kEncoderUevent, false);
    ASSERT_EQ(::mkfifo(node("hidraw0").c_str(), 0600), 0);
    const int deviceSide = ::open(node("hidraw0").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(deviceSide, 0);
    const HidHandle handle = platform_->openReadHandle(node("hidraw0"));
    ASSERT_NE(handle, kNoHandle);
    constexpr int kWaitMs = 50;
    const auto sendAndRead = [&](std::size_t length, std::array<std::uint8_t, 20>& got) {
        const std::vector<std::uint8_t> report(length, static_cast<std::uint8_t>(length));
        EXPECT_EQ(::write(deviceSide, report.data(), report.size()), static_cast<ssize_t>(length));
        got.fill(0x5A);
        return platform_->read(handle, got.data(), kWaitMs);
    };

    std::array<std::uint8_t, 20> got{};
    for (const std::size_t other : {1u, 19u, 21u, 64u}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(sendAndRead(other, got), ReadOutcome::TimedOut);
        EXPECT_EQ(got, (std::array<std::uint8_t, 20>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                                   0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    }
    EXPECT_EQ(sendAndRead(20, got), ReadOutcome::Report);
    std::array<std::uint8_t, 20> twenty;
    twenty.fill(20);
    EXPECT_EQ(got, twenty);

    ::close(deviceSide);  // the device goes away
    EXPECT_EQ(platform_->read(handle, got.data(), kWaitMs), ReadOutcome::Failed);
    platform_->close(handle);
}

// A handle may serve a later export while the same node (inode and device
// number) is at its path; a node made anew there is another device.
TEST_F(HidrawWalkTest, HandleServesWhileItsNodeStays) {
    addDevice("hidraw0", kEncoderUevent);
    const HidHandle handle = platform_->openDevice(node("hidraw0"));
    ASSERT_NE(handle, kNoHandle);
    EXPECT_TRUE(platform_->stillServes(handle, node("hidraw0")));
    EXPECT_FALSE(platform_->stillServes(handle, node("hidraw1")));
    std::filesystem::remove(node("hidraw0"));
    EXPECT_FALSE(platform_->stillServes(handle, node("hidraw0")));
    std::ofstream{node("hidraw0")};
    EXPECT_FALSE(platform_->stillServes(handle, node("hidraw0")));
    platform_->close(handle);
}

}  // namespace
