// The records a wristband carries: locker and VIP room numbers, the hand
// number with its access channel, the hand type with the customer code.
#include <array>
#include <string>

#include "NorvikReader.h"
#include "formats.h"
#include "job_runners.h"
#include "norvik/desk/channels.h"

namespace norvik::desk {
namespace {

constexpr std::uint8_t kBlank = 0x20;

// Locker and VIP room numbers: four ASCII digits; `empty` is what the
// wristband holds when it carries none.
Json numberRecord(const Job& job, std::int32_t result, const Bytes4& number, const char* field, bool empty) {
    Json out = done(job, result, empty ? std::string("the wristband carries no ") + (field[0] == 'l' ? "locker" : "VIP room") + " number"
                                       : std::string(field[0] == 'l' ? "locker" : "VIP room") + " number read");
    if (usable(out)) {
        out[field] = empty ? std::string() : characters(number);
        out["empty"] = empty;
        out["record"] = hexOf(number);
    }
    return out;
}

std::uint8_t checkByte(const Bytes4& record) { return static_cast<std::uint8_t>(record[0] ^ record[1] ^ record[2]); }

// The fields every four-byte record with a check byte reports.
void checkedRecordFields(Json& out, const Bytes4& record) {
    out["check_ok"] = checkByte(record) == record[3];
    out["record"] = hexOf(record);
}

void handFields(Json& out, const Bytes4& record) {
    out["hand_number"] = hexText(record.data(), 2);
    out["channel"] = record[2];
    out["channel_name"] = channelLabel(record[2]);
    checkedRecordFields(out, record);
}

using RecordRead = std::int32_t(NORVIK_CALL*)(std::uint8_t*);
using RecordFields = void (*)(Json&, const Bytes4&);

// A four-byte record read with `read`; its fields are added when it was read.
Json readRecord(const Job& job, RecordRead read, const std::string& summary, RecordFields fields) {
    Bytes4 record{};
    const std::int32_t result = read(record.data());
    Json out = done(job, result, summary);
    if (usable(out)) fields(out, record);
    return out;
}

void handTypeFields(Json& out, const Bytes4& record) {
    out["customer"] = hexText(record.data(), 2);
    out["type"] = hexText(record.data() + 2, 1);
    out["type_name"] = handTypeLabel(record[2]);
    checkedRecordFields(out, record);
}

}  // namespace

Json runLockerGet(const Job& job, const Args&) {
    Bytes4 number{};
    const std::int32_t result = GetLocker(number.data());
    const bool empty = number == Bytes4{kBlank, kBlank, kBlank, kBlank} || number == Bytes4{};
    return numberRecord(job, result, number, "locker", empty);
}

Json runLockerSet(const Job& job, const Args& args) {
    Bytes4 number = digitRecord(args.at("locker").get<std::string>());
    Json out = done(job, SetLocker(number.data()), "locker number " + args.at("locker").get<std::string>() + " written");
    out["locker"] = args.at("locker");
    return out;
}

Json runLockerClear(const Job& job, const Args&) {
    return done(job, ClearLocker2(), "locker number cleared");
}

Json runVipGet(const Job& job, const Args&) {
    Bytes4 number{};
    const std::int32_t result = GetVipRoom(number.data());
    return numberRecord(job, result, number, "vip_room", number == Bytes4{});
}

Json runVipSet(const Job& job, const Args& args) {
    Bytes4 number = digitRecord(args.at("vip_room").get<std::string>());
    Json out =
        done(job, SetVipRoom(number.data()), "VIP room number " + args.at("vip_room").get<std::string>() + " written");
    out["vip_room"] = args.at("vip_room");
    return out;
}

Json runHandGet(const Job& job, const Args&) { return readRecord(job, GetHandId, "hand number read", handFields); }

Json runHandSet(const Job& job, const Args& args) {
    // Four decimal digits are the two bytes in BCD: 2781 is 0x27, 0x81.
    const Bytes4 digits = bytesOf<4>("0000" + args.at("hand_number").get<std::string>());
    const std::uint8_t channel = args.contains("channel") ? byteArg(args.at("channel")) : 0;
    Bytes4 record{digits[2], digits[3], channel, 0};
    record[3] = checkByte(record);
    const Bytes4 sent = record;
    Json out = done(job, SetHandId(record.data()), "hand number " + args.at("hand_number").get<std::string>() + " written");
    handFields(out, sent);
    return out;
}

Json runHandTypeGet(const Job& job, const Args&) {
    return readRecord(job, GetHandType, "hand type read", handTypeFields);
}

Json runHandTypeSet(const Job& job, const Args& args) {
    std::int32_t customer = 0;
    if (args.contains("customer")) {
        customer = word16(args.at("customer"));
    } else {
        // The encoder's own customer code, as the installation's cards carry
        // it: only one that was read (after a missed reply it reads FFFF).
        std::array<std::uint8_t, 9> identity{};
        Json identityRead = done(job, GetReaderVersion(identity.data()), "");
        if (!usable(identityRead)) return identityRead;
        customer = identity[7] << 8 | identity[8];
    }
    Bytes4 record{static_cast<std::uint8_t>(customer >> 8), static_cast<std::uint8_t>(customer & 0xFF),
                  byteArg(args.at("type")), 0};
    record[3] = checkByte(record);
    const Bytes4 sent = record;
    Json out = done(job, SetHandType(record.data()), "hand type written");
    handTypeFields(out, sent);
    return out;
}

}  // namespace norvik::desk
