/*
 * Converts between bytes and hex text through one digit rule, hexDigit, whose -1 lets strict
 * callers refuse a character while the lenient ones read it as 0.
 */
#include "text/hex_text.h"

#include <cstddef>

namespace norvik::text {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int hexDigitOrZero(char c) {
    const int digit = hexDigit(c);
    return digit < 0 ? 0 : digit;
}

// 0x5A splits into 5 and 10 and is written as '5', 'A'.
void writeHexByte(std::uint8_t value, char* two) {
    static const char kDigits[] = "0123456789ABCDEF";
    two[0] = kDigits[value >> 4];
    two[1] = kDigits[value & 0x0F];
}

// The caller provides room for 2 * count characters; count must not be negative, since it is cast
// to an unsigned size.
void writeHexBytes(const std::uint8_t* bytes, int count, char* text) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) writeHexByte(bytes[i], text + 2 * i);
}

// Cannot report bad input: "1G" is read as 0x10.
void parseHexBytes(const char* text, std::uint8_t* out, int count) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        out[i] = static_cast<std::uint8_t>(hexDigitOrZero(text[2 * i]) * 16 + hexDigitOrZero(text[2 * i + 1]));
}

}  // namespace norvik::text
