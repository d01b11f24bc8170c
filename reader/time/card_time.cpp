#include "time/card_time.h"

#include <array>
#include <ctime>

#include "time/clock_seam.h"

namespace norvik::time {

std::function<Seconds()>& clockSeam() {
    static std::function<Seconds()> source;
    return source;
}

namespace {

// The C library's conversions with a 64-bit count on every platform: on
// Windows the explicit 64-bit functions of msvcrt (present since Windows XP),
// elsewhere time_t, which is 64 bits wide on the platforms built for.
#if defined(_WIN32)
Seconds systemNow() { return _time64(nullptr); }

bool toLocal(Seconds seconds, std::tm& out) {
    const __time64_t value = seconds;
    // msvcrt keeps the result per thread.
    const std::tm* local = _localtime64(&value);
    if (local == nullptr) return false;
    out = *local;
    return true;
}
#else
static_assert(sizeof(std::time_t) >= sizeof(Seconds), "a time_t of 64 bits");

Seconds systemNow() { return std::time(nullptr); }

bool toLocal(Seconds seconds, std::tm& out) {
    const auto value = static_cast<std::time_t>(seconds);
    return localtime_r(&value, &out) != nullptr;
}
#endif

Seconds now() {
    const auto& source = clockSeam();
    return source ? source() : systemNow();
}

LocalTime fromTm(const std::tm& tm) {
    LocalTime t;
    t.second = tm.tm_sec;
    t.minute = tm.tm_min;
    t.hour = tm.tm_hour;
    t.day = tm.tm_mday;
    // The month stays counted from 0 as in std::tm, while the year becomes the full one: tm_year
    // 124 is 2024.
    t.month = tm.tm_mon;
    t.year = tm.tm_year + 1900;
    t.weekDay = tm.tm_wday;
    t.yearDay = tm.tm_yday;
    t.isDst = tm.tm_isdst;
    return t;
}

LocalTime localTimeFromSeconds(Seconds seconds) {
    std::tm tm{};
    if (!toLocal(seconds, tm)) return LocalTime{};
    return fromTm(tm);
}

}  // namespace

LocalTime localTimeFromStamp(std::uint32_t stamp) {
    // Widened from unsigned, so stamps from 0x80000000 up stay positive and mean dates after
    // January 2038.
    return localTimeFromSeconds(static_cast<Seconds>(stamp));
}

LocalTime currentLocalTime() { return localTimeFromSeconds(now()); }

// The clock's own count: through local calendar fields and back, the hour
// that autumn repeats would read as the other one of the two.
std::uint32_t cardTimestamp() { return static_cast<std::uint32_t>(now()); }

void packDateTime(const LocalTime& time, std::uint8_t* out6) {
    // Two-digit year first and the month counted from 1: 9 January 2024 at 08:05:30 gives 24, 1,
    // 9, 8, 5, 30 before packing.
    const std::array<int, 6> fields{time.year % 100, time.month + 1, time.day,
                                    time.hour,       time.minute,    time.second};
    for (std::size_t i = 0; i < fields.size(); ++i) out6[i] = packBcd(fields[i]);
}

void writeDateTimeText(const LocalTime& time, char* out12) {
    std::uint8_t packed[6];
    packDateTime(time, packed);
    for (std::size_t i = 0; i < 6; ++i) {
        // Each nibble is one decimal digit, the tens in the high one: 0x24 becomes '2', '4'.
        // Exactly 12 characters are written, with no terminating zero.
        out12[2 * i] = static_cast<char>('0' + (packed[i] >> 4));
        out12[2 * i + 1] = static_cast<char>('0' + (packed[i] & 0x0F));
    }
}

}  // namespace norvik::time
