// The library's input that is not the encoder's: the checkout code that
// DecodeQrCode() takes, and the hex text of the text twins.
//
// - Any 26 bytes decode to a time of day that exists (month 1..12, hour
//   0..23, ...), reading and writing only the two buffers.
// - A code scrambled from a record with any filler decodes to that record
//   with a matching check byte.
// - pbSetHandId() sends what SetHandId() sends for the bytes the text reads as
//   (two digits a byte, 'a'..'f' as 'A'..'F', any other character as 0), gives
//   the same result and, on success, writes the answer back as upper-case
//   hex; pbSetCard() sends the same wristband number as SetCard().
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "checkout/checkout_code.h"
#include "fake_hid.h"

namespace {

using norvik::checkout::kCodeSize;
using norvik::checkout::kDecodedSize;
using norvik::link::Report;

constexpr std::size_t kTextSize = 8;
constexpr std::uint8_t kIssueGuest = 0x91;
constexpr std::size_t kIssueNumberEnd = 7;  // the issue command's bytes 0..6: id, code, mode, number

void fail(const char* what) {
    std::fprintf(stderr, "text fuzz: %s\n", what);
    std::abort();
}

// Exactly-sized heap copies, so that the sanitizer sees any byte beyond them.
std::vector<std::uint8_t> block(FuzzedDataProvider& input, std::size_t size) {
    std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(size);
    bytes.resize(size);
    return bytes;
}

void checkDecodedTime(const std::vector<std::uint8_t>& decoded) {
    const bool valid = decoded[3] >= 1 && decoded[3] <= 12 && decoded[4] >= 1 && decoded[4] <= 31 &&
                       decoded[5] <= 23 && decoded[6] <= 59 && decoded[7] <= 60 && decoded[2] <= 99;
    if (!valid) fail("a decoded checkout time that does not exist");
}

void decodeAnyCode(FuzzedDataProvider& input) {
    std::vector<std::uint8_t> code = block(input, kCodeSize);
    std::vector<std::uint8_t> decoded(kDecodedSize);
    const std::int32_t result = DecodeQrCode(code.data(), decoded.data());
    if (result != 0 && result != 1) fail("DecodeQrCode gave neither 0 nor 1");
    checkDecodedTime(decoded);
}

void decodeScrambledRecord(FuzzedDataProvider& input) {
    norvik::checkout::CheckoutFields fields;
    input.ConsumeData(fields.agent, sizeof fields.agent);
    input.ConsumeData(fields.extra, sizeof fields.extra);
    fields.handNumber = input.ConsumeIntegral<std::uint16_t>();
    fields.stamp = input.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> filler = block(input, norvik::checkout::kMaxScrambledRecord);
    const norvik::checkout::Record record = norvik::checkout::makeRecord(fields);
    std::vector<std::uint8_t> code(kCodeSize);
    norvik::checkout::scrambleWithFiller(record.data(), norvik::checkout::kRecordSize, filler.data(), code.data());

    std::vector<std::uint8_t> decoded(kDecodedSize);
    if (DecodeQrCode(code.data(), decoded.data()) != 0) fail("a scrambled record fails its check byte");
    const bool same = decoded[0] == record[4] && decoded[1] == record[5] && decoded[8] == fields.agent[0] &&
                      decoded[9] == fields.agent[1];
    if (!same) fail("a scrambled record decodes to other fields");
    checkDecodedTime(decoded);
}

// The byte a pair of characters stands for in a text twin's input.
std::uint8_t lenientByte(char high, char low) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    return static_cast<std::uint8_t>(digit(high) * 16 + digit(low));
}

std::array<std::uint8_t, 4> lenientBytes(const std::vector<std::uint8_t>& text) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = lenientByte(static_cast<char>(text[2 * i]), static_cast<char>(text[2 * i + 1]));
    return bytes;
}

struct Exchange {
    std::int32_t result;
    std::vector<Report> written;
};

// One export against an answering encoder with a guest wristband on it.
Exchange runOnGuestEncoder(const norvik::sim::Word4& uid, const std::function<std::int32_t()>& call) {
    norvik::test::FakeHidScope scope;
    norvik::test::FakeDevice& encoder = scope.hid.attach(0);
    encoder.model.place(norvik::sim::Wristband::of(norvik::sim::WristbandKind::Guest, uid));
    const std::int32_t result = call();
    return {result, scope.hid.written};
}

std::string upperHex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void setHandIdTwins(FuzzedDataProvider& input) {
    std::vector<std::uint8_t> text = block(input, kTextSize);
    std::array<std::uint8_t, 4> record = lenientBytes(text);
    const norvik::sim::Word4 uid{1, 2, 3, 4};
    const Exchange fromText = runOnGuestEncoder(uid, [&text] { return pbSetHandId(reinterpret_cast<char*>(text.data())); });
    const Exchange fromBytes = runOnGuestEncoder(uid, [&record] { return SetHandId(record.data()); });
    if (fromText.result != fromBytes.result || fromText.written != fromBytes.written)
        fail("pbSetHandId and SetHandId differ for the same record");
    // Both wrote the answer back; on success it is surely there.
    if (fromText.result == 0 && std::string(text.begin(), text.end()) != upperHex(record.data(), record.size()))
        fail("pbSetHandId wrote back another text than SetHandId's bytes");
}

void setCardTwins(FuzzedDataProvider& input) {
    std::vector<std::uint8_t> text = block(input, kTextSize);
    std::array<std::uint8_t, 4> uid = lenientBytes(text);
    const norvik::sim::Word4 placed = input.ConsumeBool() ? uid : norvik::sim::Word4{0x0A, 0x0B, 0x0C, 0x0D};
    const Exchange fromText = runOnGuestEncoder(placed, [&text] { return pbSetCard(reinterpret_cast<char*>(text.data())); });
    const Exchange fromBytes = runOnGuestEncoder(placed, [&uid] { return SetCard(uid.data()); });
    const auto issue = [](const Exchange& e) {
        for (const Report& report : e.written)
            if (report[1] == kIssueGuest) return std::vector<std::uint8_t>(report.begin(), report.begin() + kIssueNumberEnd);
        return std::vector<std::uint8_t>();
    };
    if (issue(fromText) != issue(fromBytes)) fail("pbSetCard and SetCard send other wristband numbers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const std::function<void(FuzzedDataProvider&)> kinds[] = {decodeAnyCode, decodeScrambledRecord,
                                                                     setHandIdTwins, setCardTwins};
    kinds[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kinds) - 1)](input);
    return 0;
}
