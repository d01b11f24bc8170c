// PC time in the forms the encoder and the wristbands carry it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "time/card_time.h"
#include "support/reports.h"
#include "support/time_zone.h"

using namespace norvik;
using namespace norvik::test;

namespace {

// The command byte the encoder has to receive right after the leading 1 of a report, and the code
// its reply carries.
constexpr std::uint8_t kReadClock = 0xC8;
constexpr std::time_t k20191201_063648Utc = 0x5DE35F80;

// 06:36:48 UTC becomes 14:36:48 in UTC+8. The month counts from 0, so 11 is December, while year
// and day are the plain calendar numbers.
TEST(LocalTimeFromStamp, ConvertsInTheLocalZone) {
    TimeZoneScope zone(kUtcPlus8);
    const time::LocalTime t = time::localTimeFromStamp(0x5DE35F80);
    EXPECT_EQ(t.year, 2019);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 14);
    EXPECT_EQ(t.minute, 36);
    EXPECT_EQ(t.second, 48);
}

// Read as a signed number this count would be -1, the last second of 1969. As unsigned it is
// 2106-02-07 06:28:15, with month 1 for February.
TEST(LocalTimeFromStamp, TopBitSetCountsAsUnsigned) {
    TimeZoneScope zone("UTC0");
    const time::LocalTime t = time::localTimeFromStamp(0xFFFFFFFFu);
    EXPECT_EQ(t.year, 2106);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 7);
    EXPECT_EQ(t.hour, 6);
    EXPECT_EQ(t.minute, 28);
    EXPECT_EQ(t.second, 15);
}

// The stamp is a count of UTC seconds, so neither the zone nor summer time may shift it.
TEST(CardTimestamp, IsThePcTimeAsSecondsInAnyZone) {
    for (const char* zone : {kUtcPlus8, kCentralEurope, "UTC0"}) {
        TimeZoneScope scope(zone);
        scope.freezeAt(1625133600);  // in summer time where there is one
        EXPECT_EQ(time::cardTimestamp(), 1625133600u) << zone;
    }
    // The hour that autumn repeats: 02:30 local time comes twice on
    // 2021-10-31 in Central Europe, once in summer time and once in winter
    // time; each is its own count, not the other's.
    TimeZoneScope scope(kCentralEurope);
    // The two counts are 3600 apart but show the same local time, so a stamp worked out from local
    // clock fields could not tell them apart.
    for (const time::Seconds when : {1635640200, 1635643800}) {  // 00:30 and 01:30 UTC
        scope.freezeAt(when);
        EXPECT_EQ(time::cardTimestamp(), static_cast<std::uint32_t>(when)) << when;
    }
}

// Every 32-bit count converts the same way whatever the width of the C
// library's time_t (32 bits in the 32-bit Windows runtime): both ways, and
// with the top bit set.
struct StampCase {
    std::uint32_t stamp;
    const char* utcText;  // yymmddhhmmss
};
// The edges of the range: zero, the last count that fits a signed 32-bit number, the first that
// does not, one well beyond, and the highest. The text has a two-digit year, so 70 is 1970 while
// 06 is 2106.
constexpr StampCase kStampCases[] = {
    {0x00000000u, "700101000000"}, {0x7FFFFFFFu, "380119031407"}, {0x80000000u, "380119031408"},
    {0xF0000000u, "970805090400"}, {0xFFFFFFFFu, "060207062815"},
};

TEST(StampConversions, EveryThirtyTwoBitCountBothWays) {
    TimeZoneScope zone("UTC0");
    for (const StampCase& c : kStampCases) {
        // Exactly twelve characters with no room for a terminating zero, so the string below is
        // built with an explicit length.
        char text[12];
        time::writeDateTimeText(time::localTimeFromStamp(c.stamp), text);
        EXPECT_EQ(std::string(text, sizeof text), c.utcText) << c.stamp;
        zone.freezeAt(static_cast<time::Seconds>(c.stamp));
        EXPECT_EQ(time::cardTimestamp(), c.stamp) << c.stamp;
    }
}

// The zone is UTC+8 for all these tests, so expected clock texts are eight hours ahead of UTC
// unless a test sets another zone on top.
class EncoderClockTest : public ::testing::Test {
protected:
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    TimeZoneScope zone{kUtcPlus8};

    std::string readClockText(std::int32_t& result) {
        // One character more than the text needs; the last keeps its '#' unless the export writes
        // past twelve.
        char text[13];
        std::memset(text, '#', sizeof text);
        result = pbGetRTC(text);
        EXPECT_EQ(text[12], '#');  // no terminating zero
        return std::string(text, 12);
    }
};

// The bytes 80 5F E3 5D, lowest first, make 0x5DE35F80, which is 14:36:48 on 2019-12-01 in the
// fixture's zone.
TEST_F(EncoderClockTest, EncoderClockAsTwelveDigits) {
    encoder.script.push_back(reply(kReadClock, 0, {0x80, 0x5F, 0xE3, 0x5D}));
    std::int32_t result = -1;
    EXPECT_EQ(readClockText(result), "191201143648");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes(encoder.written.at(0), 0, 2), (std::vector<std::uint8_t>{1, kReadClock}));
}

TEST_F(EncoderClockTest, EncoderClockPastTwentyThirtyEight) {
    TimeZoneScope utc("UTC0");
    for (const StampCase& c : kStampCases) {
        // The encoder's clock arrives least significant byte first.
        const auto byte = [&c](int shift) { return static_cast<std::uint8_t>(c.stamp >> shift); };
        // For example, 0xF0000000 is sent as 00 00 00 F0.
        encoder.script.push_back(reply(kReadClock, 0, {byte(0), byte(8), byte(16), byte(24)}));
        std::int32_t result = -1;
        EXPECT_EQ(readClockText(result), c.utcText) << c.stamp;
    }
}

// A status other than 0 does not hold back the text, so a caller has to look at the result and not
// at the buffer to notice it.
TEST_F(EncoderClockTest, StatusIsPassedOnRawAndTheTextIsStillWritten) {
    encoder.script.push_back(reply(0xC8, 9, {0x80, 0x5F, 0xE3, 0x5D}));
    std::int32_t result = -1;
    EXPECT_EQ(readClockText(result), "191201143648");
    EXPECT_EQ(result, 9);
}

// The text is that of the count 0xFFFFFFFF: 06:28:15 UTC on 2106-02-07, eight hours later in this
// zone. Only the result of 255 tells it from a real reading.
TEST_F(EncoderClockTest, MissedReplyGivesADateIn2106) {
    encoder.model.silent = true;
    std::int32_t result = -1;
    EXPECT_EQ(readClockText(result), "060207142815");
    EXPECT_EQ(result, 255);
}

// This clock keeps running, so only the form of the text can be checked, not its value.
TEST_F(EncoderClockTest, SimulatedEncoderClockRunsFromItsOffset) {
    scope.hid.device(0).model.clockOffsetSeconds = 0;
    std::int32_t result = -1;
    const std::string text = readClockText(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
}

// Each byte holds two decimal digits, so the hour 14 is packed as 0x14. The values are local time,
// from the frozen PC clock.
TEST_F(EncoderClockTest, GetRtcPacksThePcClockNotTheEncoders) {
    zone.freezeAt(k20191201_063648Utc);
    std::uint8_t packed[6] = {};
    EXPECT_EQ(GetRTC(packed), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(packed, packed + 6),
              (std::vector<std::uint8_t>{0x19, 0x12, 0x01, 0x14, 0x36, 0x48}));
    EXPECT_TRUE(encoder.written.empty());  // connects only
}

TEST_F(EncoderClockTest, GetRtcBefore2016GivesTwoButStillWrites) {
    // 1420070400 is the start of 2015 in UTC, and 40 days later is 10 February. The packed month
    // counts from 1, unlike the month in LocalTime.
    zone.freezeAt(1420070400 + 86400 * 40);  // 2015-02-10
    std::uint8_t packed[6] = {};
    EXPECT_EQ(GetRTC(packed), 2);
    EXPECT_EQ(packed[0], 0x15);
    EXPECT_EQ(packed[1], 0x02);
}

// Without an encoder each call gives 1 and leaves the caller's buffer as it was. Once plugged in
// again, both clock setters give 0, yet no report is written to the encoder.
TEST_F(EncoderClockTest, NoEncoderLeavesTheBuffersAlone) {
    encoder.plugged = false;
    std::uint8_t packed[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(GetRTC(packed), 1);
    EXPECT_EQ(packed[0], 7);
    char text[12] = {'x'};
    EXPECT_EQ(pbGetRTC(text), 1);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(SetRTC(123), 1);
    encoder.plugged = true;
    EXPECT_EQ(SetRTC(123), 0);
    EXPECT_EQ(pbSetRTC(-5), 0);
    EXPECT_TRUE(encoder.written.empty());
}

}  // namespace
