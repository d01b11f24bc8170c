// The encoder's own commands: exact output reports, reply copies and results.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "support/reports.h"

using namespace norvik;
using namespace norvik::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Calls the exports that manage the encoder itself and compares three things with fixed values:
// the report the fake device recorded, the bytes copied to the caller's buffer and the returned
// code. A parameterised table covers the plain frames, one call and one report per row. The other
// tests queue replies in the device's script, or let its model answer, to show which reply bytes
// are copied and how a refusal is turned into a result. The fixture attaches one encoder through
// the scope, so the scope member has to stay declared before the reference taken from it.
class MaintenanceTest : public ::testing::Test {
protected:
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);

    // The index counts reports since the device was attached, oldest first. The at() call throws
    // when no such report was written, so a missing report fails the test instead of reading past
    // the end.
    Bytes sent(std::size_t index, std::size_t count) const {
        return bytes(encoder.written.at(index), 0, count);
    }
};

// What each export sends: report id, command code and the payload it sets.
struct FrameCase {
    const char* name;
    std::function<std::int32_t()> call;
    Bytes frame;
};

class FrameTable : public MaintenanceTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTable, SendsTheFrame) {
    EXPECT_EQ(GetParam().call(), 0);
    // Has to be fatal, because the next line reads report 0. It also pins that one call sends
    // exactly one report.
    ASSERT_EQ(encoder.written.size(), 1u);
    // Only as many bytes as the row lists are compared, so whatever follows them in the report is
    // left open.
    EXPECT_EQ(sent(0, GetParam().frame.size()), GetParam().frame);
}

// These buffers have static storage so that the captureless lambdas in the table can name them.
std::uint8_t scratch[17];
std::uint8_t speed[2] = {0x01, 0x02};
std::uint8_t flashData[4] = {0xDE, 0xAD, 0xBE, 0xEF};

// Words and addresses go out high byte first and are cut to their field: address 0x12345 is sent
// as 23 45 and value 0xABCDE as BC DE. The erase row sends only the high byte of 0x2A5C, followed
// by 0.
INSTANTIATE_TEST_SUITE_P(
    Maintenance, FrameTable,
    ::testing::Values(
        FrameCase{"ReadWord", [] { return READ_HWEEPROM(0x1234, scratch); }, {1, 0x57, 0, 0x12, 0x34}},
        FrameCase{"WriteWord", [] { return WRITE_HWEEPROM(7, 0x0102); }, {1, 0x58, 0, 0, 7, 1, 2}},
        FrameCase{"WriteWordLow16Bits", [] { return WRITE_HWEEPROM(0x12345, 0xABCDE); },
                  {1, 0x58, 0, 0x23, 0x45, 0xBC, 0xDE}},
        FrameCase{"GetSpeed", [] { return GetOptSpeed(scratch); }, {1, 0x57, 0, 0, 7}},
        FrameCase{"SetSpeedSameAsWord7", [] { return SetOptSpeed(speed); }, {1, 0x58, 0, 0, 7, 1, 2}},
        FrameCase{"ErasePageHighByteOnly", [] { return EraseFlashPage(0x2A5C); }, {1, 0xB4, 0x2A, 0}},
        FrameCase{"ReadFlash", [] { return GetFlashData(0x2A5C, scratch); }, {1, 0xB5, 0x2A, 0x5C}},
        FrameCase{"WriteFlash", [] { return SetFlashData(0x2A5C, flashData); },
                  {1, 0xB6, 0x2A, 0x5C, 0xDE, 0xAD, 0xBE, 0xEF}},
        FrameCase{"SoundLow8Bits", [] { return RDSound(0x108); }, {1, 0x6F, 8}},
        FrameCase{"SoundSecondName", [] { return pbSound(9); }, {1, 0x6F, 9}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MaintenanceTest, IdentityCarriesTheCallersFirstFourBytesAndIsOverwritten) {
    std::uint8_t buf[17] = {0xAA, 0xBB, 0xCC, 0xDD};
    encoder.model.setVersionText("V2.1");
    encoder.model.setCustomerCode(0x01A0);
    encoder.model.setAgentCode(0x0203);
    EXPECT_EQ(GetReaderVersion_Ext(buf), 0);
    EXPECT_EQ(sent(0, 7), (Bytes{1, 0x56, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 4), "V2.1");
    EXPECT_EQ(Bytes(buf + 7, buf + 11), (Bytes{0x01, 0xA0, 0x02, 0x03}));
}

TEST_F(MaintenanceTest, ShortIdentityCopiesNineBytesOnly) {
    std::uint8_t buf[17];
    std::memset(buf, 0x77, sizeof buf);
    // Eleven data bytes are offered so that a copy longer than nine would overwrite the 0x77 fill
    // at index 9.
    encoder.script.push_back(reply(0x56, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(GetReaderVersion(buf), 0);
    EXPECT_EQ(Bytes(buf, buf + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0x77}));
}

TEST_F(MaintenanceTest, ConfigurationWordsAndFlashRoundTrip) {
    std::uint8_t word[2] = {};
    EXPECT_EQ(WRITE_HWEEPROM(0x20, 0xBEEF), 0);
    EXPECT_EQ(READ_HWEEPROM(0x20, word), 0);
    EXPECT_EQ(Bytes(word, word + 2), (Bytes{0xBE, 0xEF}));
    EXPECT_EQ(SetOptSpeed(speed), 0);
    EXPECT_EQ(GetOptSpeed(word), 0);
    EXPECT_EQ(Bytes(word, word + 2), (Bytes{1, 2}));

    std::uint8_t page[16] = {};
    EXPECT_EQ(SetFlashData(0x2A5C, flashData), 0);
    EXPECT_EQ(GetFlashData(0x2A5C, page), 0);
    EXPECT_EQ(Bytes(page, page + 5), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
    // A different address from the one written, but with the same high byte 0x2A, so the erase
    // clears the data at 0x2A5C too.
    EXPECT_EQ(EraseFlashPage(0x2AFF), 0);
    EXPECT_EQ(GetFlashData(0x2A5C, page), 0);
    EXPECT_EQ(page[0], 0xFF);
}

TEST_F(MaintenanceTest, ResultsOfRefusalsAndWrongEchoes) {
    std::uint8_t word[2] = {};
    // One reply is used up per call, so this list must keep the order of the calls below. The
    // first has status 3, which the status-only check returns as 3 + 2 = 5.
    encoder.script = {reply(0x57, 3, {0, 0, 0x12, 0x34}), reply(0x00, 0), reply(0x57, 4),
                      reply(0xB5, 1), reply(0x58, 0), reply(0x6F, 7)};
    EXPECT_EQ(READ_HWEEPROM(1, word), 5);      // status-only
    EXPECT_EQ(Bytes(word, word + 2), (Bytes{0x12, 0x34}));  // copied before the check
    EXPECT_EQ(WRITE_HWEEPROM(1, 1), 2);        // echo-first
    EXPECT_EQ(GetOptSpeed(word), 4);           // raw status
    EXPECT_EQ(GetFlashData(0, scratch), 2);    // strict
    EXPECT_EQ(SetOptSpeed(speed), 0);          // raw status
    EXPECT_EQ(RDSound(1), 7);
}

TEST_F(MaintenanceTest, OpenReaderIsOneOnceFoundWhateverTheReply) {
    encoder.model.silent = true;
    EXPECT_EQ(OpenReader(0), 1);
    encoder.model.silent = false;
    EXPECT_EQ(OpenReader(99), 1);
    // Index 1 is the second call, since the unanswered first one was recorded too. The argument 99
    // does not show up in these bytes.
    EXPECT_EQ(sent(1, 3), (Bytes{1, 0x6F, 1}));
    encoder.plugged = false;
    EXPECT_EQ(OpenReader(0), 0);
}

TEST_F(MaintenanceTest, TestFuncNeedsNoEncoder) {
    encoder.plugged = false;
    std::uint8_t buf[5] = {0, 0, 0, 0, 0x55};
    EXPECT_EQ(TestFunc(buf), 0);
    EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{'1', '2', '3', '4', 0x55}));
}

TEST_F(MaintenanceTest, BootSendsOnlyAndCarriesTheBytesTheLastCommandLeft) {
    EXPECT_EQ(WRITE_HWEEPROM(0x0102, 0x0304), 0);
    // A copy, not a reference, so that a reply taken in during the boot call would show as a
    // difference.
    const link::Report before = link::ReaderLink::instance().reply();
    EXPECT_EQ(BootReader(), 0);
    // Only the command code differs from the write before it: positions 2 to 6 still hold its 0,
    // address 01 02 and value 03 04.
    EXPECT_EQ(sent(1, 7), (Bytes{1, 0xF4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(link::ReaderLink::instance().reply(), before);
    // The command after it goes out with the same stale bytes.
    EXPECT_EQ(EraseFlashPage(0x0500), 0);
    // The erase sets positions 2 and 3 to 5 and 0, and positions 4 to 6 keep 2, 3, 4 from the
    // first write.
    EXPECT_EQ(sent(2, 7), (Bytes{1, 0xB4, 5, 0, 2, 3, 4}));
}

TEST_F(MaintenanceTest, NoEncoderGivesOneAndTouchesNothing) {
    encoder.plugged = false;
    std::uint8_t buf[17];
    std::memset(buf, 0x33, sizeof buf);
    EXPECT_EQ(GetReaderVersion_Ext(buf), 1);
    EXPECT_EQ(READ_HWEEPROM(0, buf), 1);
    EXPECT_EQ(GetFlashData(0, buf), 1);
    EXPECT_EQ(GetOptSpeed(buf), 1);
    EXPECT_EQ(BootReader(), 1);
    EXPECT_EQ(RDSound(1), 1);
    for (std::uint8_t b : buf) EXPECT_EQ(b, 0x33);
}

}  // namespace
