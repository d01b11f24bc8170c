// PC time as the encoder and the wristbands carry it.
#pragma once

#include <cstdint>

namespace norvik::time {

// Local calendar fields, full year, month counted from 0.
struct LocalTime {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 1;
    int month = 0;
    int year = 1970;
    int weekDay = 4;
    int yearDay = 0;
    int isDst = 0;
};

// Seconds since 1970, wide enough for every 32-bit stamp whatever the width
// of the C library's time_t (32 bits in mingw's 32-bit runtime).
using Seconds = std::int64_t;

// A 32-bit seconds count since 1970 in the PC's time zone. The count is
// unsigned: four 0xFF bytes from a missed reply give a date in 2106, never
// undefined behaviour, on every platform.
LocalTime localTimeFromStamp(std::uint32_t stamp);

// The PC's current time as the card commands carry it: seconds since 1970
// (UTC), the low 32 bits of the clock's count.
std::uint32_t cardTimestamp();
LocalTime currentLocalTime();

// Two decimal digits in one byte, tens digit in the high nibble.
inline std::uint8_t packBcd(int value) {
    return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

// Year modulo 100, month 1..12, day, hour, minute, second as packed BCD.
void packDateTime(const LocalTime& time, std::uint8_t* out6);
// The same six fields as twelve decimal digits, no terminating zero.
void writeDateTimeText(const LocalTime& time, char* out12);

}  // namespace norvik::time
