/*
 * Turns typed text into wristband bytes, and bytes back into text or list rows, keeping no state
 * between calls. Text is first padded or checked and then read digit by digit; the first part that
 * does not read leaves as a thrown InvalidNumber, so no half-built value reaches a caller. The
 * opposite direction has no refusal: a byte that no list knows gets the entry for unknown ones.
 */
#include "text_forms.h"

#include "hex_digits.h"

namespace workbench {
namespace {

using norvik::tools::hexDigitValue;

constexpr int kIssueDigits = 8;
constexpr int kRecordDigits = 4;
constexpr std::uint8_t kAsciiZero = 0x30;

// The text filled up on the left with '0' and cut to its last `width` characters.
QString zeroFilled(const QString& text, int width) { return (QString(width, u'0') + text).right(width); }

}  // namespace

QString invalidNumberMessage(const InvalidNumber& invalid) {
    return QStringLiteral("'%1' is not a valid integer value.").arg(invalid.text);
}

QString hexForm(const std::uint8_t* bytes, std::size_t count) { return norvik::tools::hexText(bytes, count); }

QString hexForm(const Bytes4& bytes) { return hexForm(bytes.data(), bytes.size()); }

QString characterForm(const std::uint8_t* bytes, std::size_t count) {
    QString text;
    for (std::size_t i = 0; i < count; ++i) text += QChar(static_cast<char16_t>(bytes[i]));
    return text;
}

QString characterForm(const Bytes4& bytes) { return characterForm(bytes.data(), bytes.size()); }

Bytes4 issueBytes(const QString& text) {
    // An empty field is padded to 00000000 and so gives four zero bytes, not a refusal.
    const QString digits = zeroFilled(text, kIssueDigits);
    Bytes4 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const QString pair = digits.mid(static_cast<int>(2 * i), 2);
        const int high = hexDigitValue(pair[0]);
        const int low = hexDigitValue(pair[1]);
        if (high < 0 || low < 0) throw InvalidNumber{u'$' + pair};
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

QString fourDigits(const QString& text) { return zeroFilled(text, kRecordDigits); }

// The text must hold at least four characters, as at() needs a valid index; fourDigits sees to
// that.
Bytes4 digitBytes(const QString& digits) {
    Bytes4 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const QChar c = digits.at(static_cast<int>(i));
        if (c.unicode() < u'0' || c.unicode() > u'9') throw InvalidNumber{QString(c)};
        bytes[i] = static_cast<std::uint8_t>(kAsciiZero + (c.unicode() - u'0'));
    }
    return bytes;
}

std::uint32_t prefixedHexNumber(const QString& prefix, const QString& text) {
    constexpr std::uint32_t kLastShiftable = 0x0FFFFFFF;  // 32 bits at most
    std::uint32_t value = 0;
    for (const QChar c : text) {
        const int digit = hexDigitValue(c);
        // The limit is tested before the multiplication: 0x0FFFFFFF * 16 + 15 is 0xFFFFFFFF, the
        // largest value that fits.
        if (digit < 0 || value > kLastShiftable) throw InvalidNumber{prefix + text};
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Needs a code of at most 0xFFFF, as higher bits would be cut off. 0x1A2B on channel 2 gives 1A 2B
// 02 33.
Bytes4 handCodeRecord(std::uint32_t code, std::uint8_t channel) {
    const auto high = static_cast<std::uint8_t>(code / 256);
    const auto low = static_cast<std::uint8_t>(code % 256);
    return Bytes4{high, low, channel, static_cast<std::uint8_t>(high ^ low ^ channel)};
}

bool checkByteMatches(const Bytes4& record) { return (record[0] ^ record[1] ^ record[2]) == record[3]; }

int accessChannelIndex(std::uint8_t channel) {
    return channel < kAccessChannels.size() ? channel : kUnknownChannelIndex;
}

int handTypeIndex(std::uint8_t typeByte) {
    // Entry 0 holds -1, which no byte equals, so row 0 comes only from the return below.
    for (std::size_t i = 0; i < kHandTypes.size(); ++i)
        if (kHandTypes[i].typeByte == typeByte) return static_cast<int>(i);
    return 0;
}

}  // namespace workbench
