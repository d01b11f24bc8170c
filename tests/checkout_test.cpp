// The checkout QR payload: record, scramble, text and decode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "checkout/checkout_code.h"
#include "fake_hid.h"
#include "support/reports.h"
#include "support/time_zone.h"

using namespace norvik;
using namespace norvik::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// 2019-12-01 01:00:00 UTC, hand number 2781, agent code 00 01.
constexpr std::uint32_t kCheckoutTime = 1575162000;
// In order: agent code, two bytes that are zero here, hand number 0A DD (2781), the stamp high
// byte first, the fixed 01 2C, and a check byte that is the XOR of the twelve bytes before it.
// Running that XOR over this record ends in E9 ^ 2C = C5.
const Bytes kRecord{0x00, 0x01, 0x00, 0x00, 0x0A, 0xDD, 0x5D, 0xE3, 0x10, 0x90, 0x01, 0x2C, 0xC5};
const std::string kZeroFillerText = "0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60";

// Takes two digits per byte; an odd last digit would be dropped by the halved size. std::stoi
// throws when a pair does not start with a hex digit, which fails the calling test.
Bytes fromHex(const std::string& text) {
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return out;
}

std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// The record bits of an unchained stream: its odd bits.
Bytes recordOf(const std::uint8_t* unchained) {
    // Bits count from the lowest bit of each byte. Record bit 8, the 1 in byte 01, is stream bit
    // 17, so it is found in stream byte 2 under mask 02.
    Bytes record(checkout::kRecordSize, 0);
    for (std::size_t k = 0; k < 8 * checkout::kRecordSize; ++k) {
        const std::size_t p = 2 * k + 1;
        if ((unchained[p / 8] >> (p % 8)) & 1) record[k / 8] = static_cast<std::uint8_t>(record[k / 8] | 1 << (k % 8));
    }
    return record;
}

TEST(CheckoutRecord, HasItsFixedBytesAndCheck) {
    checkout::CheckoutFields fields;
    fields.agent[1] = 0x01;
    fields.handNumber = 2781;
    fields.stamp = kCheckoutTime;
    const checkout::Record record = checkout::makeRecord(fields);
    EXPECT_EQ(Bytes(record.begin(), record.end()), kRecord);
    // The short form leaves out bytes 2 and 3 of the record. They are zero here, so the XOR and
    // with it the check byte C5 stay the same.
    const checkout::ShortRecord shortRecord = checkout::makeShortRecord(fields);
    EXPECT_EQ(toHex(Bytes(shortRecord.begin(), shortRecord.end())), "00010ADD5DE31090012CC5");
}

// Each nibble counts as a decimal digit even above nine: 1A gives 1 * 10 + 10 = 20, and FF FF
// gives 15 * 1111 = 16665.
TEST(CheckoutRecord, HandNumberFromBcdKeepsNibblesAboveNine) {
    const std::uint8_t cases[][2] = {{0x27, 0x81}, {0x00, 0x07}, {0x00, 0x1A}, {0xFF, 0xFF}};
    const std::uint16_t expected[] = {2781, 7, 20, 16665};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(checkout::handNumberFromBcd(cases[i]), expected[i]);
}

TEST(Scramble, ZeroFillerGivesTheKnownText) {
    // With zero filler the even stream bits are 0, so the text can be followed by hand. The first
    // 1 is stream bit 17, and the running XOR stays 1 from there: byte 2 becomes FE and the next
    // five FF, until record byte 0A turns it at bits 67 and 71 and gives 87.
    const std::uint8_t filler[16] = {};
    std::uint8_t code[checkout::kCodeSize];
    checkout::scrambleWithFiller(kRecord.data(), checkout::kRecordSize, filler, code);
    EXPECT_EQ(toHex(Bytes(code, code + checkout::kCodeSize)), kZeroFillerText);
}

// The format bit by bit: stream bit 2k is filler bit k, 2k + 1 record bit k.
Bytes streamOf(const Bytes& record, const Bytes& filler) {
    Bytes stream(2 * record.size(), 0);
    auto bit = [](const Bytes& b, std::size_t k) { return (b[k / 8] >> (k % 8)) & 1; };
    for (std::size_t k = 0; k < 8 * record.size(); ++k) {
        // Stream bits 2k and 2k + 1 fall in the same byte, k / 4. For k = 33 that is byte 8, with
        // the filler bit at position 2 and the record bit at position 3.
        stream[k / 4] = static_cast<std::uint8_t>(stream[k / 4] | bit(filler, k) << (2 * k % 8));
        stream[k / 4] = static_cast<std::uint8_t>(stream[k / 4] | bit(record, k) << ((2 * k + 1) % 8));
    }
    return stream;
}

// Each code bit is the XOR of all stream bits up to it.
Bytes chained(const Bytes& stream) {
    Bytes code(stream.size(), 0);
    unsigned running = 0;
    for (std::size_t p = 0; p < 8 * stream.size(); ++p) {
        // The shift binds before the mask, so one stream bit is folded in. Since each code bit
        // carries the sum so far, XORing two neighbouring code bits gives the stream bit back,
        // which is how the chain is undone.
        running ^= static_cast<unsigned>(stream[p / 8]) >> (p % 8) & 1u;
        code[p / 8] = static_cast<std::uint8_t>(code[p / 8] | running << (p % 8));
    }
    return code;
}

TEST(Scramble, MatchesTheBitStreamForAnyFillerAndLength) {
    // A fixed seed makes the sequence the same on each run, so a failing length can be reproduced.
    std::mt19937 random(7);
    auto randomBytes = [&random](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    for (int n = 1; n <= 16; ++n) {
        const Bytes record = randomBytes(static_cast<std::size_t>(n));
        const Bytes filler = randomBytes(16);
        Bytes code(static_cast<std::size_t>(2 * n));
        checkout::scrambleWithFiller(record.data(), n, filler.data(), code.data());
        // The filler passed in is 16 bytes long whatever the length, but just its first n bytes
        // may enter the code.
        EXPECT_EQ(code, chained(streamOf(record, Bytes(filler.begin(), filler.begin() + n)))) << "length " << n;
        if (n == checkout::kRecordSize) {
            std::uint8_t decoded[10];
            // The random record's last byte need not be a matching check byte, so the result is
            // not looked at; the point is the buffer, which must hold the plain stream afterwards.
            DecodeQrCode(code.data(), decoded);
            EXPECT_EQ(code, streamOf(record, Bytes(filler.begin(), filler.begin() + n)));  // unchained in place
        }
    }
}

TEST(Scramble, OutOfRangeLengthsWriteNothing) {
    std::uint8_t out[40];
    // A nonzero pattern shows up a stray write of zeros as well. The 40 bytes would also hold the
    // 34 that a length of 17 would produce.
    std::memset(out, 0x5A, sizeof out);
    checkout::scrambleRecord(kRecord.data(), 0, out);
    checkout::scrambleRecord(kRecord.data(), 17, out);
    checkout::scrambleRecord(nullptr, 13, out);
    for (std::uint8_t b : out) EXPECT_EQ(b, 0x5A);
}

TEST(Decode, KnownTextInUtcPlus8LeavesTheUnchainedStream) {
    TimeZoneScope zone(kUtcPlus8);
    Bytes code = fromHex(kZeroFillerText);
    std::uint8_t decoded[10];
    EXPECT_EQ(DecodeQrCode(code.data(), decoded), 0);
    // Layout of the decoded bytes: hand number, two-digit year, month, day, hour, minute, second,
    // agent code. The time is local, so 01:00 UTC reads as 9 o'clock in this zone.
    EXPECT_EQ(Bytes(decoded, decoded + 10), (Bytes{0x0A, 0xDD, 19, 12, 1, 9, 0, 0, 0x00, 0x01}));
    EXPECT_NE(toHex(code), kZeroFillerText);
    // This works because the decode has just unchained the buffer in place; recordOf on the code
    // as scanned would give other bits.
    EXPECT_EQ(recordOf(code.data()), kRecord);
}

// Flipping code bit p changes stream bits p and p + 1, or just the last one at the end. Exactly
// one of them is odd, a record bit, so the XOR over the record no longer comes out even.
TEST(Decode, EverySingleBitFlipIsCaught) {
    const Bytes original = fromHex(kZeroFillerText);
    for (int bit = 0; bit < 8 * checkout::kCodeSize; ++bit) {
        // Each round needs a fresh copy, since decoding rewrites its input.
        Bytes code = original;
        code[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        std::uint8_t decoded[10];
        EXPECT_EQ(DecodeQrCode(code.data(), decoded), 1) << "bit " << bit;
    }
}

TEST(Decode, ChecksOnlyTheCheckByteAndCopesWithAnyStamp) {
    TimeZoneScope zone("UTC0");
    const std::uint8_t filler[16] = {};
    Bytes record = kRecord;
    record[10] = 0x77;  // not the fixed 1 and ','
    record[11] = 0x00;
    // The stamp becomes FFE31090, which falls in January 2106 when read as unsigned. Read as a
    // signed 32-bit number it would land in 1969, and the year byte would be 69 instead of 6.
    record[6] = 0xFF;   // a stamp past 2^31
    std::uint8_t check = 0;
    // The check byte is computed again over the altered bytes, so that the contents are the one
    // thing left to object to.
    for (int i = 0; i < 12; ++i) check ^= record[static_cast<std::size_t>(i)];
    record[12] = check;
    std::uint8_t code[checkout::kCodeSize];
    checkout::scrambleWithFiller(record.data(), checkout::kRecordSize, filler, code);
    std::uint8_t decoded[10];
    EXPECT_EQ(DecodeQrCode(code, decoded), 0);
    EXPECT_EQ(Bytes(decoded, decoded + 2), (Bytes{0x0A, 0xDD}));
    EXPECT_EQ(decoded[2], 2106 % 100);
    EXPECT_EQ(Bytes(decoded + 8, decoded + 10), (Bytes{0x00, 0x01}));
}

TEST(Decode, EmptyTextDecodesToStampZero) {
    TimeZoneScope zone(kUtcPlus8);
    std::uint8_t code[checkout::kCodeSize] = {};
    std::uint8_t decoded[10];
    // Zeros pass the check because the XOR of zeros is zero. Stamp 0 is midnight UTC on 1 January
    // 1970, hence 8 o'clock here.
    EXPECT_EQ(DecodeQrCode(code, decoded), 0);
    EXPECT_EQ(Bytes(decoded, decoded + 10), (Bytes{0, 0, 70, 1, 1, 8, 0, 0, 0, 0}));
}

class BuilderTest : public ::testing::Test {
protected:
    BuilderTest() {
        // The frozen clock makes the stamp in a built record equal to the one in kRecord.
        zone.freezeAt(kCheckoutTime);
        encoder.model.setAgentCode(0x0001);
        sim::Wristband band = sim::Wristband::of(sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D});
        // The hand number is stored as BCD, 27 81, and the last byte is the XOR of the three
        // before it.
        band.handId = {0x27, 0x81, 0x02, 0x27 ^ 0x81 ^ 0x02};
        encoder.model.place(band);
    }
    TimeZoneScope zone{kUtcPlus8};
    FakeHidScope scope;
    // Must stay below scope: members are initialised in order of declaration, and this reference
    // comes from the HID that scope owns.
    FakeDevice& encoder = scope.hid.attach(0);
};

TEST_F(BuilderTest, TextBuilderReadsIdentityThenHandNumberAndDecodesBack) {
    // One byte more than the 52 digits. It must keep its '#', which shows that no terminating zero
    // is written.
    char text[53];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(pbBulidQrCodeStr(text), 0);
    EXPECT_EQ(text[52], '#');
    ASSERT_EQ(encoder.written.size(), 3u);
    EXPECT_EQ(encoder.written[0][1], 0x56);
    EXPECT_EQ(encoder.written[1][1], 0x7A);
    EXPECT_EQ(encoder.written[2][1], 0x65);
    EXPECT_TRUE(encoder.model.sounds.empty());

    Bytes code = fromHex(std::string(text, 52));
    std::uint8_t decoded[10];
    EXPECT_EQ(DecodeQrCode(code.data(), decoded), 0);
    EXPECT_EQ(recordOf(code.data()), kRecord);
    EXPECT_EQ(Bytes(decoded, decoded + 10), (Bytes{0x0A, 0xDD, 19, 12, 1, 9, 0, 0, 0x00, 0x01}));
}

TEST_F(BuilderTest, ShortBuildersWriteTheRecordUnscrambled) {
    char text[23];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(pbBulidQrCodeStr2(text), 0);
    // Again no terminator: 22 digits, then the untouched guard byte.
    EXPECT_EQ(std::string(text, 23), "00010ADD5DE31090012CC5#");
    std::uint8_t record[12];
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(BulidQrCode2(2781, record), 0);
    EXPECT_EQ(toHex(Bytes(record, record + 12)), "00010ADD5DE31090012CC5EE");
}

TEST_F(BuilderTest, ByteBuilderTakesLowBitsOfItsArguments) {
    std::uint8_t code[checkout::kCodeSize];
    // Each argument is cut to its field: 1FF to FF, 100 to 00, and 3A9C7 to A9 C7. They land in
    // record bytes 2 to 5.
    EXPECT_EQ(BulidQrCode(0x1FF, 0x100, 0x3A9C7, code), 0);
    EXPECT_EQ(encoder.written.size(), 1u);  // the identity only
    std::uint8_t decoded[10];
    EXPECT_EQ(DecodeQrCode(code, decoded), 0);
    const Bytes record = recordOf(code);
    EXPECT_EQ(Bytes(record.begin() + 2, record.begin() + 6), (Bytes{0xFF, 0x00, 0xA9, 0xC7}));
}

TEST_F(BuilderTest, FillerDiffersFromCallToCallButDecodesTheSame) {
    std::uint8_t first[checkout::kCodeSize], second[checkout::kCodeSize];
    ASSERT_EQ(BulidQrCode(0, 0, 2781, first), 0);
    ASSERT_EQ(BulidQrCode(0, 0, 2781, second), 0);
    // The clock stands still, so both records are equal and the difference can come from the
    // filler alone.
    EXPECT_NE(Bytes(first, first + 26), Bytes(second, second + 26));
    std::uint8_t a[10], b[10];
    EXPECT_EQ(DecodeQrCode(first, a), 0);
    EXPECT_EQ(DecodeQrCode(second, b), 0);
    EXPECT_EQ(Bytes(a, a + 10), Bytes(b, b + 10));
}

TEST_F(BuilderTest, FailuresLeaveTheBufferAlone) {
    char text[52];
    std::memset(text, 'x', sizeof text);
    encoder.model.removeCard();  // no hand number to read
    // Without a card the builders that read the hand number return 2. Without the encoder, further
    // down, the result is 1, also for those given the number as an argument, because they still
    // ask for the identity.
    EXPECT_EQ(pbBulidQrCodeStr(text), 2);
    EXPECT_EQ(pbBulidQrCodeStr2(text), 2);
    encoder.plugged = false;
    EXPECT_EQ(pbBulidQrCodeStr(text), 1);
    std::uint8_t code[26] = {};
    EXPECT_EQ(BulidQrCode(0, 0, 1, code), 1);
    EXPECT_EQ(BulidQrCode2(1, code), 1);
    for (char c : text) EXPECT_EQ(c, 'x');
    for (std::uint8_t b : code) EXPECT_EQ(b, 0);
    // The encoder is still unplugged here, so -1 shows that the null pointer is noticed before the
    // missing encoder.
    EXPECT_EQ(BulidQrCode(0, 0, 0, nullptr), -1);
    EXPECT_EQ(DecodeQrCode(code, nullptr), -1);
}

TEST_F(BuilderTest, MissedIdentityReplyStillBuildsWithAgentFF) {
    // One scripted answer of FF bytes takes the place of the identity reply. The build goes on,
    // and the agent code at the front of the record is FF FF.
    encoder.script.push_back(reply(0xFF, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::uint8_t record[11];
    EXPECT_EQ(BulidQrCode2(5, record), 0);
    EXPECT_EQ(Bytes(record, record + 2), (Bytes{0xFF, 0xFF}));
}

}  // namespace
