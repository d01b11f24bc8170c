#include "text/hex_text.h"

#include <cstddef>

#include "hex.h"

namespace norvik::text {
namespace {

// Text read back is parsed leniently: anything but a digit counts as 0.
int hexDigitOrZero(char c) {
    const int digit = hex::digitValue(c);
    return digit < 0 ? 0 : digit;
}

}  // namespace

void writeHexByte(std::uint8_t value, char* two) {
    two[0] = hex::digit(value >> 4);
    two[1] = hex::digit(value);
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
