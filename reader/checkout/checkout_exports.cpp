// Checkout QR builders and the decoder. The builders read the agent code and
// the hand number through whole exports, each with its own connect; their
// cause is the builder's own outcome, which names the step that failed.
#include "NorvikReader.h"
#include "checkout/checkout_code.h"
#include "link/cause.h"
#include "course/outcome_causes.h"
#include "link/reader_link.h"
#include "course/reply_check.h"
#include "text/hex_text.h"
#include "time/card_time.h"

using namespace norvik::checkout;
using norvik::course::badArgument;
using norvik::link::Cause;
using norvik::link::setCauseReading;
using norvik::outcome::Reading;

namespace {

constexpr std::int32_t kVersionFailed = 1;
constexpr std::int32_t kHandNumberFailed = NORVIK_RESULT_FAILED;
constexpr int kIdentitySize = 17;
constexpr int kAgentCodeAt = 9;
constexpr int kHandRecordSize = 4;
constexpr int kHandCheckAt = 3;
constexpr unsigned kLargestDigit = 9;

// The agent code from the encoder's identity: bytes 9 and 10. False when no
// encoder was found. The identity read checks nothing, so after a missed
// reply the code reads FFFF; `agentCause` keeps the read's cause for the
// builder's outcome.
bool readAgentCode(CheckoutFields& fields, Cause& agentCause) {
    std::uint8_t identity[kIdentitySize] = {};
    if (GetReaderVersion_Ext(identity) != 0) return false;
    agentCause = norvik::link::savedCause();
    fields.agent[0] = identity[kAgentCodeAt];
    fields.agent[1] = identity[kAgentCodeAt + 1];
    return true;
}

// Four decimal digits and the check byte (the XOR of bytes 0..2): the hand
// number is used whatever it holds, but the cause says when it is not one.
bool handRecordReadable(const std::uint8_t* record) {
    for (int i = 0; i < 2; ++i)
        if ((record[i] >> 4) > kLargestDigit || (record[i] & 0x0F) > kLargestDigit) return false;
    return (record[0] ^ record[1] ^ record[2]) == record[kHandCheckAt];
}

// Agent code, then the wristband's hand number; 0, 1 or 2.
std::int32_t readFromEncoder(CheckoutFields& fields, Cause& agentCause, bool& handReadable) {
    if (!readAgentCode(fields, agentCause)) return kVersionFailed;
    std::uint8_t handRecord[kHandRecordSize] = {};
    if (GetHandId(handRecord) != 0) {
        norvik::link::prefixCause("the hand number could not be read");
        setCauseReading(Reading::HandNumberUnread);
        return kHandNumberFailed;
    }
    fields.handNumber = handNumberFromBcd(handRecord);
    handReadable = handRecordReadable(handRecord);
    if (!handReadable) {
        norvik::link::setCauseFormat(NORVIK_CAUSE_BAD_DATA,
                                     "the wristband's hand-number record %02X%02X%02X%02X is not four decimal digits "
                                     "with their check byte; the checkout carries hand number %u",
                                     handRecord[0], handRecord[1], handRecord[2], handRecord[3],
                                     static_cast<unsigned>(fields.handNumber));
        setCauseReading(Reading::HandRecordBad);
    }
    return 0;
}

// The cause of a checkout that was built: the agent code's read when it
// failed, else an unreadable hand number, else done.
void setBuiltCause(const Cause& agentCause, bool handReadable) {
    if (agentCause.code != NORVIK_CAUSE_NONE) {
        norvik::link::restoreCause(agentCause);
        norvik::link::prefixCause("the checkout carries the agent code FFFF, which could not be read");
        setCauseReading(Reading::AgentCodeUnread);
    } else if (handReadable) {
        norvik::link::setCause(NORVIK_CAUSE_NONE, "done");
    }
}

// Where a builder's hand number comes from: the caller, or the wristband.
enum class HandNumber { Given, FromWristband };

// The course of every builder under one export scope: the fields read from
// the encoder into `fields`, the time stamp, then `write` puts the checkout
// into the builder's buffer in its form; 0, or the failed read's result.
template <typename Write>
std::int32_t build(HandNumber hand, CheckoutFields fields, Write write) {
    const norvik::link::ExportScope scope;
    Cause agentCause{};
    bool handReadable = true;
    if (hand == HandNumber::FromWristband) {
        if (const std::int32_t failed = readFromEncoder(fields, agentCause, handReadable)) return failed;
    } else if (!readAgentCode(fields, agentCause)) {
        return kVersionFailed;
    }
    fields.stamp = norvik::time::cardTimestamp();
    write(fields);
    setBuiltCause(agentCause, handReadable);
    return 0;
}

// The 13-byte record, scrambled into the 26 bytes of the code.
void writeCode(const CheckoutFields& fields, std::uint8_t* code26) {
    const Record record = makeRecord(fields);
    scrambleRecord(record.data(), kRecordSize, code26);
}

CheckoutFields givenFields(std::int32_t handNumber) {
    CheckoutFields fields;
    fields.handNumber = static_cast<std::uint16_t>(handNumber & 0xFFFF);
    return fields;
}

}  // namespace

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL BulidQrCode(std::int32_t byte2, std::int32_t byte3, std::int32_t handNumber,
                                                std::uint8_t* code26) {
    if (code26 == nullptr) return badArgument();
    CheckoutFields fields = givenFields(handNumber);
    fields.extra[0] = static_cast<std::uint8_t>(byte2 & 0xFF);
    fields.extra[1] = static_cast<std::uint8_t>(byte3 & 0xFF);
    return build(HandNumber::Given, fields, [code26](const CheckoutFields& built) { writeCode(built, code26); });
}

NORVIK_API std::int32_t NORVIK_CALL BulidQrCode2(std::int32_t handNumber, std::uint8_t* record11) {
    if (record11 == nullptr) return badArgument();
    return build(HandNumber::Given, givenFields(handNumber), [record11](const CheckoutFields& built) {
        const ShortRecord record = makeShortRecord(built);
        for (int i = 0; i < kShortRecordSize; ++i) record11[i] = record[static_cast<std::size_t>(i)];
    });
}

NORVIK_API std::int32_t NORVIK_CALL pbBulidQrCodeStr(char* text52) {
    if (text52 == nullptr) return badArgument();
    return build(HandNumber::FromWristband, CheckoutFields{}, [text52](const CheckoutFields& built) {
        std::uint8_t code[kCodeSize];
        writeCode(built, code);
        norvik::text::writeHexBytes(code, kCodeSize, text52);
    });
}

NORVIK_API std::int32_t NORVIK_CALL pbBulidQrCodeStr2(char* text22) {
    if (text22 == nullptr) return badArgument();
    return build(HandNumber::FromWristband, CheckoutFields{}, [text22](const CheckoutFields& built) {
        const ShortRecord record = makeShortRecord(built);
        norvik::text::writeHexBytes(record.data(), kShortRecordSize, text22);
    });
}

NORVIK_API std::int32_t NORVIK_CALL DecodeQrCode(std::uint8_t* code26, std::uint8_t* decoded10) {
    if (code26 == nullptr || decoded10 == nullptr) return badArgument();
    const std::int32_t result = decodeCode(code26, decoded10);
    if (result == 0) {
        norvik::link::setCause(NORVIK_CAUSE_NONE, "done");
    } else {
        norvik::link::setCause(NORVIK_CAUSE_BAD_DATA,
                               "the checkout code's check byte differs: the code was altered or mistyped");
        setCauseReading(Reading::CheckoutAltered);
    }
    return result;
}

}  // extern "C"
