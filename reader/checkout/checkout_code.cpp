#include "checkout/checkout_code.h"

#include <algorithm>
#include <cstdlib>

#include "time/card_time.h"

namespace norvik::checkout {
namespace {

constexpr std::uint8_t kRecordMarker = 1;
constexpr std::uint8_t kRecordComma = 0x2C;
constexpr int kFillerValues = 8;  // always drawn, whatever the record length

// The code works a byte at a time. Bit k of a byte string is bit (k mod 8)
// of byte (k div 8), bit 0 the lowest; one code byte holds the stream bits of
// one nibble of filler (even bits) and one nibble of record (odd bits).
struct ByteTables {
    std::uint8_t spread[16];      // nibble bits 0..3 -> byte bits 0, 2, 4, 6
    std::uint8_t oddBits[256];    // byte bits 1, 3, 5, 7 -> nibble bits 0..3
    std::uint8_t runningXor[256]; // bit i -> XOR of bits 0..i
};

constexpr ByteTables makeTables() {
    ByteTables t{};
    for (unsigned v = 0; v < 16; ++v) {
        unsigned spread = 0;
        for (unsigned i = 0; i < 4; ++i) spread |= ((v >> i) & 1u) << (2 * i);
        t.spread[v] = static_cast<std::uint8_t>(spread);
    }
    for (unsigned v = 0; v < 256; ++v) {
        unsigned odd = 0;
        unsigned running = 0;
        unsigned parity = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (i % 2 == 1) odd |= ((v >> i) & 1u) << (i / 2);
            parity ^= (v >> i) & 1u;
            running |= parity << i;
        }
        t.oddBits[v] = static_cast<std::uint8_t>(odd);
        t.runningXor[v] = static_cast<std::uint8_t>(running);
    }
    return t;
}

constexpr ByteTables kTables = makeTables();

// Nibble j of a byte string: the low nibble of byte j/2 for even j.
unsigned nibble(const std::uint8_t* bytes, int j) {
    return static_cast<unsigned>(bytes[j / 2]) >> (4 * (j % 2)) & 0x0Fu;
}

std::uint8_t xorOf(const std::uint8_t* bytes, int count) {
    std::uint8_t check = 0;
    for (int i = 0; i < count; ++i) check ^= bytes[i];
    return check;
}

template <typename Bytes>
void putStamp(Bytes& record, std::size_t at, std::uint32_t stamp) {
    for (std::size_t i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
}

}  // namespace

Record makeRecord(const CheckoutFields& f) {
    Record r{};
    r[0] = f.agent[0];
    r[1] = f.agent[1];
    r[2] = f.extra[0];
    r[3] = f.extra[1];
    r[4] = static_cast<std::uint8_t>(f.handNumber >> 8);
    r[5] = static_cast<std::uint8_t>(f.handNumber & 0xFF);
    putStamp(r, 6, f.stamp);
    r[10] = kRecordMarker;
    r[11] = kRecordComma;
    r[12] = xorOf(r.data(), 12);
    return r;
}

// The same fields without record bytes 2 and 3, closed by its own check byte.
ShortRecord makeShortRecord(const CheckoutFields& f) {
    const Record full = makeRecord(f);
    ShortRecord r{};
    r[0] = full[0];
    r[1] = full[1];
    std::copy(full.begin() + 4, full.begin() + 12, r.begin() + 2);
    r[10] = xorOf(r.data(), 10);
    return r;
}

std::uint16_t handNumberFromBcd(const std::uint8_t* rec) {
    return static_cast<std::uint16_t>(1000 * (rec[0] >> 4) + 100 * (rec[0] & 0x0F) + 10 * (rec[1] >> 4) +
                                      (rec[1] & 0x0F));
}

void scrambleRecord(const std::uint8_t* record, int n, std::uint8_t* out) {
    if (record == nullptr || n < 1 || n > kMaxScrambledRecord) return;

    // Filler byte 2k is bits 15..8 of the k-th rand() value, 2k + 1 bits 7..0.
    std::uint8_t filler[2 * kFillerValues];
    for (std::size_t k = 0; k < kFillerValues; ++k) {
        const int value = std::rand() & 0x7FFF;
        filler[2 * k] = static_cast<std::uint8_t>(value >> 8);
        filler[2 * k + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }

    scrambleWithFiller(record, n, filler, out);
}

void scrambleWithFiller(const std::uint8_t* record, int n, const std::uint8_t* filler, std::uint8_t* out) {
    // Stream bit 2k is filler bit k, 2k + 1 record bit k; each output bit is
    // the XOR of all stream bits up to it: the running XOR within the byte,
    // inverted when the bits before the byte XOR to 1.
    unsigned carry = 0;
    for (int j = 0; j < 2 * n; ++j) {
        const unsigned stream = kTables.spread[nibble(filler, j)] | unsigned{kTables.spread[nibble(record, j)]} << 1;
        const unsigned chained = kTables.runningXor[stream] ^ (carry ? 0xFFu : 0u);
        out[j] = static_cast<std::uint8_t>(chained);
        carry = chained >> 7;
    }
}

std::int32_t decodeCode(std::uint8_t* code, std::uint8_t* decoded) {
    // Unchain in place, always against the received value of the bit before,
    // and take the record from the odd bits.
    unsigned previousTop = 0;
    Record record{};
    for (int j = 0; j < kCodeSize; ++j) {
        const unsigned received = code[j];
        const unsigned unchained = (received ^ (received << 1 | previousTop)) & 0xFFu;
        code[j] = static_cast<std::uint8_t>(unchained);
        previousTop = received >> 7;
        record[static_cast<std::size_t>(j / 2)] |= static_cast<std::uint8_t>(kTables.oddBits[unchained] << (4 * (j % 2)));
    }

    const std::uint32_t stamp = static_cast<std::uint32_t>(record[6]) << 24 |
                                static_cast<std::uint32_t>(record[7]) << 16 |
                                static_cast<std::uint32_t>(record[8]) << 8 | record[9];
    const time::LocalTime t = time::localTimeFromStamp(stamp);
    decoded[0] = record[4];
    decoded[1] = record[5];
    decoded[2] = static_cast<std::uint8_t>(t.year % 100);
    decoded[3] = static_cast<std::uint8_t>(t.month + 1);
    decoded[4] = static_cast<std::uint8_t>(t.day);
    decoded[5] = static_cast<std::uint8_t>(t.hour);
    decoded[6] = static_cast<std::uint8_t>(t.minute);
    decoded[7] = static_cast<std::uint8_t>(t.second);
    decoded[8] = record[0];
    decoded[9] = record[1];
    return xorOf(record.data(), 12) == record[12] ? 0 : 1;
}

}  // namespace norvik::checkout
