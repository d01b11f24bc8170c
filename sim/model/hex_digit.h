// The value of one hexadecimal digit, for the simulator's parsers.
#pragma once

namespace norvik::sim {

// 0 to 15 for "0" to "9", "A" to "F" and "a" to "f"; -1 for anything else.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace norvik::sim
