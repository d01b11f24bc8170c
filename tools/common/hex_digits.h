// Hexadecimal digits as both tools read and show them.
#pragma once

#include <QChar>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace norvik::tools {

// 0 to 15 for "0" to "9", "A" to "F" and "a" to "f"; -1 for any other character.
constexpr int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}
inline int hexDigitValue(QChar c) { return hexDigitValue(c.unicode()); }

// Two upper-case hexadecimal digits per byte, in buffer order (5E07AB0C).
QString hexText(const std::uint8_t* bytes, std::size_t count);

}  // namespace norvik::tools
