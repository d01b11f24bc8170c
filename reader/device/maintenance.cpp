// The encoder's own commands: presence, identity, configuration words, flash,
// clock and sound. None of them logs in to a card.
#include <cstdint>

#include "NorvikReader.h"
#include "link/cause.h"
#include "course/course.h"
#include "course/outcome_causes.h"
#include "time/card_time.h"

using namespace norvik::course;
using namespace norvik::link;

namespace {

constexpr std::uint8_t kOpenSound = 1;
constexpr std::uint8_t kSpeedWord = 7;
constexpr int kOldestValidYear = 2016;

std::uint8_t highByte(std::int32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lowByte(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Command 0x56 carries the first four bytes of the caller's buffer, whatever
// they hold; the reply then overwrites the buffer.
std::int32_t identity(std::uint8_t* buffer, int length) {
    return Course()
        .command(Command::Identity)
        .set(2, 0)
        .bytesIn(3, buffer, 4)
        .copyReply(buffer, ReplyBytes::run(3, length))
        .run(Check::None);
}

// Configuration word address (or word 7) high byte first after a zero byte.
Course& wordAddress(Course& course, std::int32_t address) {
    return course.set(2, 0).set(3, highByte(address)).set(4, lowByte(address));
}

// The encoder's clock, least significant byte first, as twelve local digits.
void clockToText(const Report& r, const ReplyTarget& out) {
    const std::uint32_t stamp = static_cast<std::uint32_t>(r[3]) | static_cast<std::uint32_t>(r[4]) << 8 |
                                static_cast<std::uint32_t>(r[5]) << 16 | static_cast<std::uint32_t>(r[6]) << 24;
    norvik::time::writeDateTimeText(norvik::time::localTimeFromStamp(stamp), out.text);
}

}  // namespace

extern "C" {

// Leaves the cause of the last export as it was: it has no outcome of its own.
NORVIK_API void NORVIK_CALL CloseReader(void) {
    const std::lock_guard guard(exportLock());
    ReaderLink::instance().closeReader();
}

NORVIK_API std::int32_t NORVIK_CALL OpenReader(std::int32_t /*unused*/) {
    const std::int32_t result =
        Course().command(Command::Sound).set(2, kOpenSound).run(Check::None);
    return result == kNoEncoder ? 0 : 1;
}

NORVIK_API std::int32_t NORVIK_CALL GetReaderVersion(std::uint8_t* buf9) { return identity(buf9, 9); }

NORVIK_API std::int32_t NORVIK_CALL GetReaderVersion_Ext(std::uint8_t* buf17) {
    return identity(buf17, 17);
}

NORVIK_API std::int32_t NORVIK_CALL TestFunc(std::uint8_t* buf4) {
    if (buf4 == nullptr) return badArgument();
    const char digits[] = "1234";
    for (int i = 0; i < 4; ++i) buf4[i] = static_cast<std::uint8_t>(digits[i]);
    setCause(NORVIK_CAUSE_NONE, "done");
    return kOk;
}

NORVIK_API std::int32_t NORVIK_CALL BootReader(void) {
    return Course().command(Command::Boot).sendOnly().run(Check::None);
}

NORVIK_API std::int32_t NORVIK_CALL READ_HWEEPROM(std::int32_t address, std::uint8_t* out2) {
    Course course;
    return wordAddress(course.needs(out2).command(Command::ReadWord), address)
        .copyReply(out2, {5, 6})
        .run(Check::StatusOnly);
}

NORVIK_API std::int32_t NORVIK_CALL WRITE_HWEEPROM(std::int32_t address, std::int32_t value) {
    Course course;
    return wordAddress(course.command(Command::WriteWord), address)
        .set(5, highByte(value))
        .set(6, lowByte(value))
        .run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL GetOptSpeed(std::uint8_t* buf2) {
    Course course;
    return wordAddress(course.command(Command::ReadWord), kSpeedWord)
        .copyReply(buf2, {5, 6})
        .run(Check::RawStatus);
}

NORVIK_API std::int32_t NORVIK_CALL SetOptSpeed(std::uint8_t* speed2) {
    Course course;
    return wordAddress(course.command(Command::WriteWord), kSpeedWord)
        .bytesIn(5, speed2, 2)
        .run(Check::RawStatus);
}

NORVIK_API std::int32_t NORVIK_CALL EraseFlashPage(std::int32_t address) {
    return Course().command(Command::EraseFlash).set(2, highByte(address)).set(3, 0).run(Check::Strict);
}

NORVIK_API std::int32_t NORVIK_CALL GetFlashData(std::int32_t address, std::uint8_t* buf16) {
    return Course()
        .command(Command::ReadFlash)
        .set(2, highByte(address))
        .set(3, lowByte(address))
        .copyReply(buf16, ReplyBytes::run(3, 16))
        .run(Check::Strict);
}

NORVIK_API std::int32_t NORVIK_CALL SetFlashData(std::int32_t address, std::uint8_t* data4) {
    return Course()
        .command(Command::WriteFlash)
        .set(2, highByte(address))
        .set(3, lowByte(address))
        .bytesIn(4, data4, 4)
        .run(Check::Strict);
}

// The PC's clock, not the encoder's: the export only proves the encoder is there.
NORVIK_API std::int32_t NORVIK_CALL GetRTC(std::uint8_t* buf6) {
    const std::int32_t reached = Course().needs(buf6).connectOnly().run(Check::None);
    if (reached != kOk) return reached;
    const norvik::time::LocalTime now = norvik::time::currentLocalTime();
    norvik::time::packDateTime(now, buf6);
    if (now.year >= kOldestValidYear) return kOk;
    setCauseFormat(NORVIK_CAUSE_BAD_DATA, "the PC clock reads the year %d, before %d: set the PC's date and time",
                   now.year, kOldestValidYear);
    setCauseReading(norvik::outcome::Reading::PcClockOld);
    return kWrongEchoOrLogin;
}

// Sets nothing: it connects and tells whether an encoder is there.
NORVIK_API std::int32_t NORVIK_CALL SetRTC(std::int32_t /*unused*/) {
    return Course().connectOnly().run(Check::None);
}

NORVIK_API std::int32_t NORVIK_CALL pbGetRTC(char* text12) {
    return Course()
        .command(Command::ReadClock)
        .onReply(ReplyTarget::hexText(text12), clockToText)
        .run(Check::RawStatus);
}

NORVIK_API std::int32_t NORVIK_CALL RDSound(std::int32_t pattern) { return playSound(pattern); }

// Second names of the same entries.
NORVIK_API std::int32_t NORVIK_CALL pbSetRTC(std::int32_t unused) { return SetRTC(unused); }
NORVIK_API std::int32_t NORVIK_CALL pbSound(std::int32_t pattern) { return RDSound(pattern); }

}  // extern "C"
