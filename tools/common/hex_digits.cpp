/*
 * Turns bytes into hexadecimal text through a digit table.
 */
#include "hex_digits.h"

namespace norvik::tools {

QString hexText(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(2 * static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0xAB gives 10, "A", then 11, "B".
        text += QChar(kDigits[bytes[i] >> 4]);
        text += QChar(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace norvik::tools
