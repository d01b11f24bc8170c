// The texts of the jobs' results: hex, dates and times, characters.
#include "formats.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "hex.h"

namespace norvik::desk {
namespace {

constexpr std::uint8_t kDigitZero = 0x30;
// First two-digit year read as 19xx: 70 gives 1970, 69 gives 2069.
constexpr int kFirstYearOf1900s = 70;

bool printable(const Bytes4& bytes) {
    for (std::uint8_t b : bytes)
        if (std::isprint(b) == 0) return false;
    return true;
}

}  // namespace

std::string validUtf8(const std::string& text) {
    // Writing with the replace handler puts U+FFFD where bytes are invalid, and parsing gives the
    // plain string back; the default handler would throw instead.
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

std::string hexText(const std::uint8_t* bytes, std::size_t count) { return hex::text(bytes, count); }

std::int32_t word16(const Json& hex4) { return std::stoi(hex4.get<std::string>(), nullptr, 16); }
std::uint8_t byteArg(const Json& value) { return static_cast<std::uint8_t>(value.get<int>()); }

// The remainder comes first, so years counted from 1900 work too: 126 gives 2026.
int fullYear(int year2) { return (year2 % 100 >= kFirstYearOf1900s ? 1900 : 2000) + year2 % 100; }

std::string dateTime(int year2, int month, int day, int hour, int minute, int second) {
    char text[32];
    // The remainders hold each field to two digits, so garbled values can't lengthen the text.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fullYear(year2), month % 100, day % 100,
                  hour % 100, minute % 100, second % 100);
    return text;
}

// 0x26 gives 26. Nibbles above 9 aren't rejected: 0xFF gives 165.
int fromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

std::string characters(const Bytes4& bytes) {
    return printable(bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
}

// Reads four characters without checking, so shorter numbers must be filled up first: "0042"
// becomes 30 30 34 32.
Bytes4 digitRecord(const std::string& digits4) {
    Bytes4 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(kDigitZero + (digits4[i] - '0'));
    return bytes;
}

}  // namespace norvik::desk
