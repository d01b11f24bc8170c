// Wristband number reads: the CardUid, the proxy code and EM4100 identifiers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "support/reports.h"

using namespace norvik;
using namespace norvik::test;
using namespace norvik::test::card_table;
using Bytes = std::vector<std::uint8_t>;

namespace {

// In the lists of reply positions, {6, 5, 4, 3} means that out[0] comes from reply byte 6 and
// out[3] from byte 3, so the number is reversed, while {3, 4, 5, 6} keeps wire order. A pair such
// as {2, 0} is a request byte and its value: GetProxyCode asks for block 0. The static is built on
// the first call, so no other static initialiser can find the table empty.
const std::vector<CardExport>& numberReads() {
    static const std::vector<CardExport> rows{
        {"ReadRFID", [](std::uint8_t* b) { return ReadRFID(b); }, 0x64, LoginStep::First,
         ReplyCheck::EchoFirst, {}, {{6, 5, 4, 3}}, {}, kNoSound, ClockQuestion::NotAsked},
        {"FastReadRFID", [](std::uint8_t* b) { return FastReadRFID(b); }, 0x29, LoginStep::None,
         ReplyCheck::EchoFirst, {}, {{6, 5, 4, 3}}, {}, kNoSound, ClockQuestion::NotAsked},
        {"GetProxyCode", [](std::uint8_t* b) { return GetProxyCode(b); }, 0x6E, LoginStep::First,
         ReplyCheck::EchoFirst, {}, {{3, 4, 5, 6}}, {{2, 0}}, kNoSound, ClockQuestion::NotAsked},
        {"Read4100RFID", [](std::uint8_t* b) { return Read4100RFID(b); }, 0x62, LoginStep::None,
         ReplyCheck::EchoFirst, {}, {{3, 4, 5, 6, 7}}, {}, kNoSound, ClockQuestion::NotAsked},
        // The encoder answers with four bytes: id[4] keeps the caller's value.
        {"Write4100RFID", [](std::uint8_t* b) { return Write4100RFID(b); }, 0x8D, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {0x11, 0x22, 0x33, 0x44, 0x55}, {{3, 4, 5, 6}},
         {{2, 0x11}, {3, 0x22}, {4, 0x33}, {5, 0x44}, {6, 0x55}}, kNoSound, ClockQuestion::NotAsked},
    };
    return rows;
}

NORVIK_CARD_EXPORT_SUITES(NumberRead, numberReads(), numberReads(), numberReads());

class NumberReadTest : public CardExportFixture, public ::testing::Test {};

// The data of a reply starts at byte 3, so 0D C3 A1 00 lies in bytes 3 to 6 and is read backwards
// as 00 A1 C3 0D.
TEST_F(NumberReadTest, CardUidComesBackInTheOrderTheToolsPrint) {
    encoder.script = {reply(kLoginCommand, 0), reply(0x64, 0, {0x0D, 0xC3, 0xA1, 0x00})};
    std::uint8_t uid[4] = {};
    EXPECT_EQ(ReadRFID(uid), 0);
    EXPECT_EQ(Bytes(uid, uid + 4), (Bytes{0x00, 0xA1, 0xC3, 0x0D}));
}

TEST_F(NumberReadTest, ReadsTheWristbandOnTheEncoder) {
    sim::Wristband band = sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D});
    // Differs from the identifier written further down, so the read-back proves that the write
    // reached the band.
    band.em4100 = {0x01, 0x02, 0x03, 0x04, 0x05};
    encoder.model.place(band);

    std::uint8_t uid[4] = {}, fast[4] = {}, proxy[4] = {};
    EXPECT_EQ(ReadRFID(uid), 0);
    EXPECT_EQ(FastReadRFID(fast), 0);
    EXPECT_EQ(GetProxyCode(proxy), 0);
    EXPECT_EQ(Bytes(uid, uid + 4), (Bytes{0x00, 0xA1, 0xC3, 0x0D}));
    // The read with a login and the one without must give the same number in the same order.
    EXPECT_EQ(Bytes(fast, fast + 4), Bytes(uid, uid + 4));
    EXPECT_EQ(Bytes(proxy, proxy + 4), (Bytes{0x0D, 0xC3, 0xA1, 0x00}));  // block 0 as stored

    // The export sends all five bytes but overwrites id[0] to id[3] with the encoder's answer, so
    // the check goes through a separate read into readBack.
    std::uint8_t id[5] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
    EXPECT_EQ(Write4100RFID(id), 0);
    std::uint8_t readBack[5] = {};
    EXPECT_EQ(Read4100RFID(readBack), 0);
    EXPECT_EQ(Bytes(readBack, readBack + 5), (Bytes{0xE1, 0xE2, 0xE3, 0xE4, 0xE5}));
    EXPECT_TRUE(encoder.model.sounds.empty());
}

TEST_F(NumberReadTest, NothingOnTheAntennaIsARefusal) {
    std::uint8_t uid[4] = {};
    // FastReadRFID sends no login, so the encoder's status 1 reaches it and comes back as 3.
    // ReadRFID never gets as far as its own command.
    EXPECT_EQ(FastReadRFID(uid), 3);  // status 1: no card
    EXPECT_EQ(ReadRFID(uid), 2);      // the login is refused first
}

}  // namespace
