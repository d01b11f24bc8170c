// How the desk's jobs turn the exports' bytes into the texts of their
// results, and canonical argument texts into bytes. Internal to the desk
// layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "norvik/desk/json.h"

namespace norvik::desk {

using Bytes4 = std::array<std::uint8_t, 4>;

// The text with what is not valid UTF-8 replaced.
std::string validUtf8(const std::string& text);

// Eight upper-case hex digits, byte 0 first, as the tools show a wristband.
std::string hexText(const std::uint8_t* bytes, std::size_t count);

// `count` bytes from canonical (checked, upper-case) hex text.
template <std::size_t N>
std::array<std::uint8_t, N> bytesOf(const std::string& hex) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// A canonical 1..4 hex digit argument, and a byte argument.
std::int32_t word16(const Json& hex4);
std::uint8_t byteArg(const Json& value);

template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& bytes) {
    return hexText(bytes.data(), N);
}

// The encoder and the wristbands give the year modulo 100: 70..99 are read
// as 1970..1999 (the stamps count from 1970), 00..69 as 2000..2069.
int fullYear(int year2);

// Date and time fields as "2026-12-16 09:30:00".
std::string dateTime(int year2, int month, int day, int hour, int minute, int second);

int fromBcd(std::uint8_t value);

// The four bytes as text when all are printable, else "".
std::string characters(const Bytes4& bytes);

// Four decimal digits as the record of four ASCII digits.
Bytes4 digitRecord(const std::string& digits4);

}  // namespace norvik::desk
