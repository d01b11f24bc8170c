// Hexadecimal digits and hex text, written once for every part: the
// library, the simulator, the tools and the tests. The lowest layer: it
// includes nothing of the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvik::hex {

// 0 to 15 for "0" to "9", "A" to "F" and "a" to "f"; -1 for anything else.
constexpr int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte that two digits write, high nibble first; -1 unless both are
// digits.
constexpr int byteValue(char high, char low) {
    const int h = digitValue(high);
    const int l = digitValue(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

// The upper-case digit of the low nibble of `value`.
constexpr char digit(int value) { return "0123456789ABCDEF"[value & 0x0F]; }

// Two upper-case digits per byte, high nibble first, in buffer order
// (5E07AB0C).
inline std::string text(const std::uint8_t* bytes, std::size_t count) {
    std::string digits;
    digits.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        digits += digit(bytes[i] >> 4);
        digits += digit(bytes[i]);
    }
    return digits;
}

}  // namespace norvik::hex
