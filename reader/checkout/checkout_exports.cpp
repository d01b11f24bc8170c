// Checkout QR builders and the decoder. The builders read the agent code and
// the hand number through whole exports, each with its own connect.
#include "NorvikReader.h"
#include "checkout/checkout_code.h"
#include "time/card_time.h"
#include "text/hex_text.h"
#include "link/reader_link.h"
#include "link/reply_check.h"

using namespace norvik::checkout;
using norvik::link::kBadArgument;

namespace {

constexpr std::int32_t kVersionFailed = 1;
constexpr std::int32_t kHandNumberFailed = 2;
constexpr int kIdentitySize = 17;
constexpr int kAgentCodeAt = 9;

// The agent code from the encoder's identity: bytes 9 and 10.
bool readAgentCode(CheckoutFields& fields) {
    std::uint8_t identity[kIdentitySize] = {};
    if (GetReaderVersion_Ext(identity) != 0) return false;
    fields.agent[0] = identity[kAgentCodeAt];
    fields.agent[1] = identity[kAgentCodeAt + 1];
    return true;
}

// Agent code, then the wristband's hand number; 0, 1 or 2.
std::int32_t readFromEncoder(CheckoutFields& fields) {
    if (!readAgentCode(fields)) return kVersionFailed;
    std::uint8_t handRecord[4] = {};
    if (GetHandId(handRecord) != 0) return kHandNumberFailed;
    fields.handNumber = handNumberFromBcd(handRecord);
    return 0;
}

}  // namespace

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL BulidQrCode(std::int32_t byte2, std::int32_t byte3, std::int32_t handNumber,
                                                std::uint8_t* code26) {
    if (code26 == nullptr) return kBadArgument;
    const norvik::link::ExportScope scope;
    CheckoutFields fields;
    if (!readAgentCode(fields)) return kVersionFailed;
    fields.extra[0] = static_cast<std::uint8_t>(byte2 & 0xFF);
    fields.extra[1] = static_cast<std::uint8_t>(byte3 & 0xFF);
    fields.handNumber = static_cast<std::uint16_t>(handNumber & 0xFFFF);
    fields.stamp = norvik::time::cardTimestamp();
    const Record record = makeRecord(fields);
    scrambleRecord(record.data(), kRecordSize, code26);
    return 0;
}

NORVIK_API std::int32_t NORVIK_CALL BulidQrCode2(std::int32_t handNumber, std::uint8_t* record11) {
    if (record11 == nullptr) return kBadArgument;
    const norvik::link::ExportScope scope;
    CheckoutFields fields;
    if (!readAgentCode(fields)) return kVersionFailed;
    fields.handNumber = static_cast<std::uint16_t>(handNumber & 0xFFFF);
    fields.stamp = norvik::time::cardTimestamp();
    const ShortRecord record = makeShortRecord(fields);
    for (int i = 0; i < kShortRecordSize; ++i) record11[i] = record[static_cast<std::size_t>(i)];
    return 0;
}

NORVIK_API std::int32_t NORVIK_CALL pbBulidQrCodeStr(char* text52) {
    if (text52 == nullptr) return kBadArgument;
    const norvik::link::ExportScope scope;
    CheckoutFields fields;
    if (const std::int32_t failed = readFromEncoder(fields)) return failed;
    fields.stamp = norvik::time::cardTimestamp();
    const Record record = makeRecord(fields);
    std::uint8_t code[kCodeSize];
    scrambleRecord(record.data(), kRecordSize, code);
    norvik::text::writeHexBytes(code, kCodeSize, text52);
    return 0;
}

NORVIK_API std::int32_t NORVIK_CALL pbBulidQrCodeStr2(char* text22) {
    if (text22 == nullptr) return kBadArgument;
    const norvik::link::ExportScope scope;
    CheckoutFields fields;
    if (const std::int32_t failed = readFromEncoder(fields)) return failed;
    fields.stamp = norvik::time::cardTimestamp();
    const ShortRecord record = makeShortRecord(fields);
    norvik::text::writeHexBytes(record.data(), kShortRecordSize, text22);
    return 0;
}

NORVIK_API std::int32_t NORVIK_CALL DecodeQrCode(std::uint8_t* code26, std::uint8_t* decoded10) {
    if (code26 == nullptr || decoded10 == nullptr) return kBadArgument;
    return decodeCode(code26, decoded10);
}

}  // extern "C"
