// The checkout QR payload: a short record of agent code, hand number and
// checkout time, mixed with filler bits and chained bit by bit with XOR.
#pragma once

#include <array>
#include <cstdint>

namespace norvik::checkout {

constexpr int kRecordSize = 13;        // CheckoutRecord
constexpr int kShortRecordSize = 11;   // CheckoutRecord2, never scrambled
constexpr int kCodeSize = 2 * kRecordSize;
constexpr int kDecodedSize = 10;
constexpr int kMaxScrambledRecord = 16;

using Record = std::array<std::uint8_t, kRecordSize>;
using ShortRecord = std::array<std::uint8_t, kShortRecordSize>;

struct CheckoutFields {
    std::uint8_t agent[2] = {0, 0};
    std::uint8_t extra[2] = {0, 0};  // record bytes 2 and 3
    std::uint16_t handNumber = 0;
    std::uint32_t stamp = 0;
};

// The record with its fixed bytes 1 and ',' and its XOR check byte.
Record makeRecord(const CheckoutFields& fields);
ShortRecord makeShortRecord(const CheckoutFields& fields);

// Four packed BCD digits; a nibble above 9 keeps its full value.
std::uint16_t handNumberFromBcd(const std::uint8_t* record2);

// Interleaves record bits (odd stream bits) with filler bits from rand()
// (even bits), then chains the stream with XOR. Writes 2n bytes; writes
// nothing for a null record or n outside 1..16.
void scrambleRecord(const std::uint8_t* record, int n, std::uint8_t* out);
// The same with the 16 filler bytes given (bytes 0..n-1 are used).
void scrambleWithFiller(const std::uint8_t* record, int n, const std::uint8_t* filler, std::uint8_t* out);

// Unchains the 26 bytes in place, takes the record back and writes the 10
// decoded bytes. Returns 0 when the check byte matches, 1 otherwise.
std::int32_t decodeCode(std::uint8_t* code, std::uint8_t* decoded);

}  // namespace norvik::checkout
