// Small builders for the 20-byte reports the tests compare.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/reader_link.h"

namespace norvik::test {

// A reply: byte 1 = echo, byte 2 = status, then data from byte 3 on.
inline link::Report reply(std::uint8_t echo, std::uint8_t status,
                          std::initializer_list<std::uint8_t> data = {}) {
    link::Report r{};
    r[0] = 1;
    r[1] = echo;
    r[2] = status;
    std::size_t at = 3;
    for (std::uint8_t b : data) r[at++] = b;
    return r;
}

// Bytes from..from+n-1 of a report, for comparing payloads.
inline std::vector<std::uint8_t> bytes(const link::Report& r, std::size_t from, std::size_t n) {
    return std::vector<std::uint8_t>(r.begin() + static_cast<long>(from),
                                     r.begin() + static_cast<long>(from + n));
}

}  // namespace norvik::test
