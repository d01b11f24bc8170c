// The workbench's text forms of wristband bytes, its two lists, and the
// conversions from the typed text of its fields back to bytes. Nothing here
// talks to the encoder.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace workbench {

using Bytes4 = std::array<std::uint8_t, 4>;

// What a field shows when its read failed.
inline constexpr const char* kUnreadMark = "????";

// A text that does not read as a number: the slice as the conversion saw it
// (with its "$", "0x0" or "$0" prefix where the conversion adds one).
struct InvalidNumber {
    QString text;
};

// "'%s' is not a valid integer value." for the application's error box.
QString invalidNumberMessage(const InvalidNumber& invalid);

// Two upper-case hexadecimal digits per byte, in buffer order (5E07AB0C).
QString hexForm(const std::uint8_t* bytes, std::size_t count);
QString hexForm(const Bytes4& bytes);

// One character per byte, in buffer order.
QString characterForm(const std::uint8_t* bytes, std::size_t count);
QString characterForm(const Bytes4& bytes);

// Issue conversion: the text filled up on the left with zeros, its last eight
// characters read as four hexadecimal pairs (1A2B -> 00 00 1A 2B).
// Throws InvalidNumber with the first pair that is not a number, "$" first.
Bytes4 issueBytes(const QString& text);

// Digit write: the text filled up on the left with zeros and cut to its last
// four characters (7 -> 0007), as the field shows it afterwards.
QString fourDigits(const QString& text);
// Each of the four characters as its ASCII digit code ("0017" -> 30 30 31 37).
// Throws InvalidNumber with the first character that is not a decimal digit.
Bytes4 digitBytes(const QString& digits);

// The hand code typed as hexadecimal digits, read behind `prefix` ("0x0" or
// "$0"): an empty text is 0. Throws InvalidNumber with the prefixed text.
std::uint32_t prefixedHexNumber(const QString& prefix, const QString& text);

// Hand-code record: the code high byte first, the access channel, and the
// check byte (byte 0 XOR byte 1 XOR byte 2).
Bytes4 handCodeRecord(std::uint32_t code, std::uint8_t channel);
// Whether byte 3 of a hand record is the XOR of its bytes 0 to 2.
bool checkByteMatches(const Bytes4& record);

// Access channel list: the index is the channel byte; the last entry stands
// for every byte from 6 up.
inline constexpr std::array<const char*, 6> kAccessChannels{"不限制", "男宾", "女宾", "男VIP", "女VIP", "未知"};
inline constexpr int kUnknownChannelIndex = 5;
int accessChannelIndex(std::uint8_t channel);

// Hand type list: entry 0 for any type byte not listed.
struct HandType {
    const char* label;
    int typeByte;
};
inline constexpr std::array<HandType, 7> kHandTypes{{{"未知", -1},
                                                     {"宾客发牌卡", 0x45},
                                                     {"宾客消牌卡", 0x42},
                                                     {"宾客替换卡", 0x52},
                                                     {"服务卡", 0x80},
                                                     {"经理应急卡", 0x90},
                                                     {"柜锁设置卡", 0xA0}}};
int handTypeIndex(std::uint8_t typeByte);

}  // namespace workbench
