// Finding the encoder and exchanging reports over the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "link/reader_link.h"
#include "support/reports.h"

using namespace norvik;
using namespace norvik::test;

namespace {

constexpr std::uint8_t kIdentity = 0x56;

class LinkTest : public ::testing::Test {
protected:
    FakeHidScope scope;
    FakeHid& hid = scope.hid;
};

TEST_F(LinkTest, FirstOfTwoEncodersIsUsedOnEveryCall) {
    FakeDevice& first = hid.attach(3);
    FakeDevice& second = hid.attach(7);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RDSound(2), 0);
    EXPECT_EQ(first.model.sounds.size(), 3u);
    EXPECT_TRUE(second.written.empty());
}

TEST_F(LinkTest, WalkPassesOverGapsDevicesItCannotOpenAndOtherIdentifiers) {
    hid.attach(0).openable = false;
    hid.attach(1).vendorId = 0x1234;
    hid.attach(2).productId = 0x0001;
    // Indexes 3..126 have no interface at all.
    FakeDevice& encoder = hid.attach(127);
    EXPECT_EQ(OpenReader(0), 1);
    EXPECT_EQ(encoder.model.sounds, std::vector<std::uint8_t>{1});
    EXPECT_EQ(hid.openHandles(), 2u);  // the device and read handle of the encoder only
}

TEST_F(LinkTest, MembersPastTheFirst128AreNeverLookedAt) {
    hid.attach(128);
    EXPECT_EQ(OpenReader(0), 0);
    EXPECT_EQ(RDSound(1), 1);
    EXPECT_TRUE(hid.written.empty());
}

TEST_F(LinkTest, UndeliveredDetailRecordEndsTheWalk) {
    hid.detailFailsAt(2);
    hid.attach(5);
    EXPECT_EQ(RDSound(1), 1);
}

TEST_F(LinkTest, SilentEncoderGivesTheFillAfterTheFullWaitAndLosesItsDeviceHandle) {
    FakeDevice& encoder = hid.attach(0);
    encoder.model.silent = true;
    std::uint8_t version[9] = {};
    EXPECT_EQ(GetReaderVersion(version), 0);
    for (std::uint8_t b : version) EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(hid.lastWaitMs, 2000);
    EXPECT_EQ(hid.cancels, 1);
    EXPECT_EQ(hid.openHandles(), 1u);  // the read handle stays until the next connect
    const link::Report& r = link::ReaderLink::instance().reply();
    for (std::uint8_t b : r) EXPECT_EQ(b, 0xFF);
}

TEST_F(LinkTest, PulledOutAndPluggedBackBetweenCalls) {
    FakeDevice& encoder = hid.attach(0);
    EXPECT_EQ(RDSound(1), 0);
    encoder.plugged = false;
    EXPECT_EQ(RDSound(1), 1);
    EXPECT_EQ(OpenReader(0), 0);
    encoder.plugged = true;
    EXPECT_EQ(RDSound(1), 0);
}

TEST_F(LinkTest, EncoderGoneSinceTheLastConnectIsNotFound) {
    FakeDevice& encoder = hid.attach(0);
    encoder.model.silent = true;
    std::uint8_t word[2] = {};
    ASSERT_TRUE(link::ReaderLink::instance().reconnect());
    encoder.plugged = false;
    EXPECT_EQ(READ_HWEEPROM(1, word), 1);  // gone at the connect
}

// The encoder is pulled out after it took the export's command (the last
// write): the read fails at once, the reply is the fill, and the link closes
// its device handle, so only the read handle is left until the next connect.
struct VanishCase {
    const char* name;
    int writes;  // the export's command is this write
    std::int32_t (*call)(std::uint8_t* buffer);
    std::int32_t expected;
    int copied;  // buffer bytes that got the fill (none when the login failed)
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

class VanishingEncoderTest : public LinkTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishingEncoderTest, MidExchangeIsAMissedReplyAndClosesTheDeviceHandle) {
    const VanishCase& c = GetParam();
    FakeDevice& encoder = hid.attach(0);
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D}));
    encoder.unplugAfterWrites = c.writes;
    std::vector<std::uint8_t> buffer(17, 0x11);
    EXPECT_EQ(c.call(buffer.data()), c.expected);
    EXPECT_EQ(encoder.written.size(), static_cast<std::size_t>(c.writes));
    std::vector<std::uint8_t> expected(17, 0x11);
    std::fill_n(expected.begin(), c.copied, 0xFF);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(hid.openHandles(), 1u);
    EXPECT_EQ(RDSound(1), 1);
    EXPECT_EQ(hid.openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, VanishingEncoderTest,
    ::testing::Values(
        VanishCase{"StatusOnly", 1, [](std::uint8_t* b) { return READ_HWEEPROM(1, b); }, 257, 2},
        VanishCase{"EchoFirstAfterLogin", 2, [](std::uint8_t* b) { return ReadRFID(b); }, 2, 4},
        VanishCase{"StatusFirstAfterLogin", 2, [](std::uint8_t* b) { return GetHandId(b); }, 257, 4},
        VanishCase{"RawStatus", 1, [](std::uint8_t* b) { return GetOptSpeed(b); }, 255, 2},
        VanishCase{"NoCheck", 1, [](std::uint8_t* b) { return GetReaderVersion_Ext(b); }, 0, 17},
        VanishCase{"LoginItself", 1, [](std::uint8_t* b) { return ReadKey(b); }, 2, 0}),
    [](const ::testing::TestParamInfo<VanishCase>& row) { return std::string(row.param.name); });

TEST_F(LinkTest, AnyExportWorksAfterCloseReader) {
    hid.attach(0);
    EXPECT_EQ(RDSound(1), 0);
    CloseReader();
    EXPECT_EQ(hid.openHandles(), 1u);
    EXPECT_EQ(RDSound(1), 0);
    CloseReader();
    CloseReader();  // twice is harmless
    std::uint8_t version[17] = {};
    EXPECT_EQ(GetReaderVersion_Ext(version), 0);
}

TEST_F(LinkTest, ManyCallsLeaveOnlyTheCurrentConnectionOpen) {
    FakeDevice& encoder = hid.attach(4);
    hid.attach(1).vendorId = 0x0001;
    std::uint8_t buffer[17] = {};
    for (int i = 0; i < 200; ++i) {
        encoder.model.silent = (i % 7 == 0);
        GetReaderVersion_Ext(buffer);
        ReadKey(buffer);
        OpenReader(0);
    }
    EXPECT_LE(hid.openHandles(), 2u);
    EXPECT_FALSE(hid.enumerating);
}

TEST_F(LinkTest, LateReplyToATimedOutCommandIsNeverTakenForTheNextOne) {
    FakeDevice& encoder = hid.attach(0);
    encoder.late = true;
    encoder.script.push_back(reply(kIdentity, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}));
    std::uint8_t version[9] = {};
    EXPECT_EQ(GetReaderVersion(version), 0);
    EXPECT_EQ(version[0], 0xFF);

    // The late answer reaches the old read handle as the next call connects;
    // the fresh read handle only sees the answer to its own command.
    encoder.late = false;
    encoder.script.push_back(reply(kIdentity, 0, {2, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(GetReaderVersion(version), 0);
    EXPECT_EQ(version[0], 2);
}

// A connection kept from one export to the next, as hidraw and the virtual
// sockets keep it; the fake keeps it here too. The cases over real devices
// are in kept_link_test.cpp and the real-kernel test.
class KeptLinkTest : public LinkTest {
protected:
    KeptLinkTest() { hid.keeps = true; }
};

TEST_F(KeptLinkTest, CloseReaderClosesTheKeptConnectionWhole) {
    FakeDevice& encoder = hid.attach(0);
    ASSERT_EQ(RDSound(1), 0);
    ASSERT_EQ(RDSound(1), 0);
    EXPECT_EQ(encoder.connects, 1);
    CloseReader();
    EXPECT_EQ(hid.openHandles(), 0u);
    EXPECT_EQ(RDSound(1), 0);
    EXPECT_EQ(encoder.connects, 2);
}

// Another process's exchanges since the last export left their replies on
// both handles of the kept connection (the device handle also holds a copy
// of the last reply): all are dropped before the command goes out, so even
// the same command gets its own reply.
TEST_F(KeptLinkTest, RepliesQueuedForAnotherProcessAreDropped) {
    FakeDevice& encoder = hid.attach(0);
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D}));
    std::uint8_t uid[4] = {};
    ASSERT_EQ(FastReadRFID(uid), 0);
    for (int i = 0; i < 3; ++i) hid.replyToAnotherProcess(0, reply(0x29, 0, {0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(FastReadRFID(uid), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(uid, uid + 4), (std::vector<std::uint8_t>{0x00, 0xA1, 0xC3, 0x0D}));
    EXPECT_TRUE(link::ReaderLink::instance().connectReport().kept);
    EXPECT_EQ(link::ReaderLink::instance().exchangeReport().dropped, 7);
    EXPECT_EQ(encoder.connects, 1);
}

// The first write on a kept connection fails. Only an encoder that went away
// since the connect makes the export connect afresh, once; the command never
// reaches any device twice.
struct FailedKeptWrite {
    const char* name;
    bool pulledOut;         // gone (true), or there and refusing writes
    bool secondEncoder;     // another encoder later in the walk
    std::int32_t result;    // of RDSound: 255 is a missed reply
    std::size_t reachedSecond;
};

void PrintTo(const FailedKeptWrite& c, std::ostream* os) { *os << c.name; }

class FailedKeptWriteTest : public KeptLinkTest, public ::testing::WithParamInterface<FailedKeptWrite> {};

TEST_P(FailedKeptWriteTest, ConnectsAfreshOnlyForAnEncoderThatWentAway) {
    const FailedKeptWrite& c = GetParam();
    FakeDevice& first = hid.attach(0);
    FakeDevice& second = hid.attach(1);
    second.plugged = c.secondEncoder;
    ASSERT_EQ(RDSound(1), 0);
    const std::size_t writes = hid.written.size();
    if (c.pulledOut) {
        first.pullOutAtWrite = static_cast<int>(first.written.size()) + 1;
    } else {
        first.writeFails = true;
    }
    EXPECT_EQ(RDSound(2), c.result);
    EXPECT_EQ(hid.written.size(), writes + c.reachedSecond);
    EXPECT_EQ(second.written.size(), c.reachedSecond);
    EXPECT_EQ(first.connects, 1);
    EXPECT_EQ(second.connects, static_cast<int>(c.reachedSecond));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedKeptWriteTest,
    ::testing::Values(FailedKeptWrite{"PulledOutAnotherEncoderTakesTheCommand", true, true, 0, 1},
                      FailedKeptWrite{"PulledOutNoOtherEncoder", true, false, 255, 0},
                      FailedKeptWrite{"StillThereNotRetried", false, true, 255, 0}),
    [](const ::testing::TestParamInfo<FailedKeptWrite>& row) { return std::string(row.param.name); });

// The fake counts callers that meet inside it; the dwell makes two
// unserialised exports meet on every run.
TEST_F(LinkTest, ExportsFromTwoThreadsNeverInterleaveTheirFrames) {
    sim::Wristband band;
    hid.attach(0).model.place(band);
    hid.dwell = std::chrono::microseconds(50);
    auto loop = [](auto call) {
        return std::thread([call] {
            for (int i = 0; i < 100; ++i) call();
        });
    };
    std::thread cards = loop([] {
        std::uint8_t key[4];
        EXPECT_EQ(ReadKey(key), 0);
    });
    std::thread flash = loop([] {
        std::uint8_t page[16];
        EXPECT_EQ(GetFlashData(0x100, page), 0);
    });
    cards.join();
    flash.join();
    EXPECT_EQ(hid.overlaps(), 0) << "two exports were inside the HID stack at once";
    // Each login is followed at once by the command of the same export.
    for (std::size_t i = 0; i < hid.written.size(); ++i)
        if (hid.written[i][1] == 0x7A) {
            ASSERT_LT(i + 1, hid.written.size());
            EXPECT_EQ(hid.written[i + 1][1], 0x67);
        }
}

}  // namespace
