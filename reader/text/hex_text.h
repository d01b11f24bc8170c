// Hex text: two upper-case digits per byte, high nibble first, fixed length,
// no terminating zero. Text read back is parsed leniently.
#pragma once

#include <cstdint>

namespace norvik::text {

void writeHexByte(std::uint8_t value, char* two);
void writeHexBytes(const std::uint8_t* bytes, int count, char* text);

// `count` bytes from 2 * count characters, first character high nibble.
void parseHexBytes(const char* text, std::uint8_t* out, int count);

}  // namespace norvik::text
