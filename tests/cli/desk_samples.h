// Well-formed arguments for the desk's jobs in tests: one of each kind, so
// that every job of the table can run.
#pragma once

#include "norvik/desk/job.h"
#include "norvik/desk/json.h"

namespace norvik::test {

// The wristband number the samples name, and the checkout text they decode
// (hand number 2781, agent code 0001).
inline constexpr const char* kSampleWristband = "00A1C30D";

inline desk::Json sampleArgument(desk::Kind kind) {
    using desk::Kind;
    switch (kind) {
        case Kind::Wristband: return kSampleWristband;
        case Kind::Word16:
        case Kind::Address16: return "2A10";
        case Kind::FlashData: return "12345678";
        case Kind::Em4100: return "0102030405";
        case Kind::Digits4: return "17";
        case Kind::Byte: return "3";
        case Kind::Channel: return "female";
        case Kind::HandType: return "service-card";
        case Kind::CheckoutText: return "0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60";
        case Kind::Password: return "4711";
        case Kind::Flag: return false;
        case Kind::Path: return nullptr;  // optional everywhere; no file is written
    }
    return nullptr;
}

}  // namespace norvik::test
