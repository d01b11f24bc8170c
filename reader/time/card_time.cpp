#include "time/card_time.h"

#include <array>
#include <utility>

namespace norvik::time {
namespace {

std::function<std::time_t()>& clockSource() {
    static std::function<std::time_t()> source;
    return source;
}

std::time_t now() {
    const auto& source = clockSource();
    return source ? source() : std::time(nullptr);
}

bool toLocal(std::time_t seconds, std::tm& out) {
#if defined(_WIN32)
    return localtime_s(&out, &seconds) == 0;
#else
    return localtime_r(&seconds, &out) != nullptr;
#endif
}

LocalTime fromTm(const std::tm& tm) {
    LocalTime t;
    t.second = tm.tm_sec;
    t.minute = tm.tm_min;
    t.hour = tm.tm_hour;
    t.day = tm.tm_mday;
    t.month = tm.tm_mon;
    t.year = tm.tm_year + 1900;
    t.weekDay = tm.tm_wday;
    t.yearDay = tm.tm_yday;
    t.isDst = tm.tm_isdst;
    return t;
}

LocalTime localTimeFromSeconds(std::time_t seconds) {
    std::tm tm{};
    if (!toLocal(seconds, tm)) return LocalTime{};
    return fromTm(tm);
}

}  // namespace

LocalTime localTimeFromStamp(std::uint32_t stamp) {
    return localTimeFromSeconds(static_cast<std::time_t>(stamp));
}

std::uint32_t stampFromLocalTime(const LocalTime& fields) {
    std::tm tm{};
    tm.tm_sec = fields.second;
    tm.tm_min = fields.minute;
    tm.tm_hour = fields.hour;
    tm.tm_mday = fields.day;
    tm.tm_mon = fields.month;
    tm.tm_year = fields.year - 1900;
    tm.tm_isdst = -1;
    return static_cast<std::uint32_t>(std::mktime(&tm));
}

LocalTime currentLocalTime() { return localTimeFromSeconds(now()); }

std::uint32_t cardTimestamp() { return stampFromLocalTime(currentLocalTime()); }

void packDateTime(const LocalTime& time, std::uint8_t* out6) {
    const std::array<int, 6> fields{time.year % 100, time.month + 1, time.day,
                                    time.hour,       time.minute,    time.second};
    for (std::size_t i = 0; i < fields.size(); ++i) out6[i] = packBcd(fields[i]);
}

void writeDateTimeText(const LocalTime& time, char* out12) {
    std::uint8_t packed[6];
    packDateTime(time, packed);
    for (std::size_t i = 0; i < 6; ++i) {
        out12[2 * i] = static_cast<char>('0' + (packed[i] >> 4));
        out12[2 * i + 1] = static_cast<char>('0' + (packed[i] & 0x0F));
    }
}

void setClockForTesting(std::function<std::time_t()> now) { clockSource() = std::move(now); }

}  // namespace norvik::time
