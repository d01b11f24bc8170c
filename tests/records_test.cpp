// Locker, VIP room, hand number and hand type records: passed through as
// they are, with block 12 for the locker and block 13 for the VIP room.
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

// Tests the exports that store and fetch four-byte records on a wristband. The rows describe each
// export's command, payload, reply check and copied bytes, and the shared suites run them. Hand
// number and hand type have commands of their own, while locker and VIP room go through the
// general block read and write with the block number as first payload byte. The fixture tests then
// write a record, read it back through the library and, for the two blocks, compare it with the
// model's card.
constexpr std::uint8_t kWriteBlock = 0x6D;
constexpr std::uint8_t kReadBlock = 0x6E;
constexpr std::uint8_t kLockerBlock = 12;
constexpr std::uint8_t kVipRoomBlock = 13;

// The check bytes in the sample data are the XOR of the three bytes before them: 08 ^ 57 ^ 02 = 5D
// and 01 ^ A0 ^ 45 = E4. Block writes are checked echo-first and block reads status-first, so a
// wrong echo with status 3 gives 2 for SetLocker but 5 for GetLocker. SetHandId, SetHandType and
// SetVipRoom copy reply bytes 3 to 6 back over the caller's input; SetLocker leaves its buffer
// alone. ClearLocker fills the block with zero bytes, ClearLocker2 with ASCII blanks.
const std::vector<CardExport>& records() {
    static const std::vector<CardExport> rows{
        {"GetHandId", [](std::uint8_t* b) { return GetHandId(b); }, 0x65, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {}, kNoSound, ClockQuestion::NotAsked},
        // Hand number 0857, channel 2 (female guests), check byte 0x5D.
        {"SetHandId", [](std::uint8_t* b) { return SetHandId(b); }, 0x6A, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {0x08, 0x57, 0x02, 0x5D}, {{3, 4, 5, 6}},
         {{2, 0x08}, {3, 0x57}, {4, 0x02}, {5, 0x5D}}, kNoSound, ClockQuestion::NotAsked},
        {"GetHandType", [](std::uint8_t* b) { return GetHandType(b); }, 0x66, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {}, kNoSound, ClockQuestion::NotAsked},
        // Customer code 01A0, guest issue card 'E', check byte; then the PC time.
        {"SetHandType", [](std::uint8_t* b) { return SetHandType(b); }, 0x6B, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {0x01, 0xA0, 0x45, 0xE4}, {{3, 4, 5, 6}},
         {{2, 0x01}, {3, 0xA0}, {4, 0x45}, {5, 0xE4}, {6, 0x60}, {7, 0x40}, {8, 0x6A}, {9, 0xBF}}, kNoSound, ClockQuestion::NotAsked},
        // Locker 0017 as ASCII digits; nothing comes back into the buffer.
        {"SetLocker", [](std::uint8_t* b) { return SetLocker(b); }, kWriteBlock, LoginStep::AfterConnect,
         ReplyCheck::EchoFirst, {'0', '0', '1', '7'}, {},
         {{2, kLockerBlock}, {3, '0'}, {4, '0'}, {5, '1'}, {6, '7'}}, kNoSound, ClockQuestion::NotAsked},
        {"GetLocker", [](std::uint8_t* b) { return GetLocker(b); }, kReadBlock, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {{2, kLockerBlock}}, kNoSound, ClockQuestion::NotAsked},
        {"ReadLocker", [](std::uint8_t* b) { return ReadLocker(b); }, kReadBlock, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {{2, kLockerBlock}}, kNoSound, ClockQuestion::NotAsked},
        {"GetVipRoom", [](std::uint8_t* b) { return GetVipRoom(b); }, kReadBlock, LoginStep::AfterConnect,
         ReplyCheck::StatusFirst, {}, {{3, 4, 5, 6}}, {{2, kVipRoomBlock}}, kNoSound, ClockQuestion::NotAsked},
        {"SetVipRoom", [](std::uint8_t* b) { return SetVipRoom(b); }, kWriteBlock, LoginStep::AfterConnect,
         ReplyCheck::EchoFirst, {'0', '2', '0', '8'}, {{3, 4, 5, 6}},
         {{2, kVipRoomBlock}, {3, '0'}, {4, '2'}, {5, '0'}, {6, '8'}}, kNoSound, ClockQuestion::NotAsked},
        {"ClearLocker", [](std::uint8_t*) { return ClearLocker(); }, kWriteBlock, LoginStep::AfterConnect,
         ReplyCheck::EchoFirst, {}, {}, {{2, kLockerBlock}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}, kNoSound, ClockQuestion::NotAsked},
        {"ClearLocker2", [](std::uint8_t*) { return ClearLocker2(); }, kWriteBlock, LoginStep::AfterConnect,
         ReplyCheck::EchoFirst, {}, {}, {{2, kLockerBlock}, {3, ' '}, {4, ' '}, {5, ' '}, {6, ' '}}, kNoSound, ClockQuestion::NotAsked},
    };
    return rows;
}

// The same rows serve all three lists, since none of these exports converts what it reads.
NORVIK_CARD_EXPORT_SUITES(Record, records(), records(), records());

class RecordTest : public CardExportFixture, public ::testing::Test {
protected:
    RecordTest() { encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D})); }

    // Reads through the library each time, so it shows what the card holds now and not what the
    // last call was given.
    Bytes locker() {
        std::uint8_t num[4] = {};
        EXPECT_EQ(GetLocker(num), 0);
        return Bytes(num, num + 4);
    }
};

TEST_F(RecordTest, LockerAndVipRoomLiveInTheirBlocks) {
    std::uint8_t num[4] = {'0', '0', '1', '7'};
    EXPECT_EQ(SetLocker(num), 0);
    EXPECT_EQ(locker(), (Bytes{'0', '0', '1', '7'}));
    // Looks at the card itself. A wrong block number used by both the setter and the getter would
    // still pass the round trip above.
    EXPECT_EQ(encoder.model.card->block(kLockerBlock), (sim::Word4{'0', '0', '1', '7'}));

    std::uint8_t room[4] = {'0', '2', '0', '8'};
    EXPECT_EQ(SetVipRoom(room), 0);
    // A separate buffer, because SetVipRoom copies reply bytes over the one it was given.
    std::uint8_t readRoom[4] = {};
    EXPECT_EQ(GetVipRoom(readRoom), 0);
    EXPECT_EQ(Bytes(readRoom, readRoom + 4), (Bytes{'0', '2', '0', '8'}));
    EXPECT_EQ(encoder.model.card->block(kVipRoomBlock), (sim::Word4{'0', '2', '0', '8'}));
    // Read again after the VIP room write to show that the neighbouring block 12 was not touched.
    EXPECT_EQ(locker(), (Bytes{'0', '0', '1', '7'}));

    EXPECT_EQ(ClearLocker(), 0);
    // The two clearing exports leave different bytes behind, so code that looks for an empty
    // locker has to accept both four zeros and four blanks.
    EXPECT_EQ(locker(), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(ClearLocker2(), 0);
    EXPECT_EQ(locker(), (Bytes{' ', ' ', ' ', ' '}));
}

TEST_F(RecordTest, HandRecordsPassThroughEvenWithABadCheckByte) {
    std::uint8_t id[4] = {0x08, 0x57, 0x02, 0x00};  // the check byte would be 0x5D
    EXPECT_EQ(SetHandId(id), 0);
    // Read into a fresh buffer, since SetHandId has already copied reply bytes into the first one.
    std::uint8_t readId[4] = {};
    EXPECT_EQ(GetHandId(readId), 0);
    // The zero comes back unchanged: neither the library nor the model corrects or refuses a check
    // byte that does not match.
    EXPECT_EQ(Bytes(readId, readId + 4), (Bytes{0x08, 0x57, 0x02, 0x00}));

    // The XOR of the first three bytes would be 0x21, so 0x77 is a mismatch here as well.
    std::uint8_t type[4] = {0x01, 0xA0, 0x80, 0x77};
    EXPECT_EQ(SetHandType(type), 0);
    std::uint8_t readType[4] = {};
    EXPECT_EQ(GetHandType(readType), 0);
    EXPECT_EQ(Bytes(readType, readType + 4), (Bytes{0x01, 0xA0, 0x80, 0x77}));
}

}  // namespace
