// Hexadecimal digits as both tools read and show them.
#pragma once

#include <QChar>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "hex.h"

namespace norvik::tools {

// 0 to 15 for "0" to "9", "A" to "F" and "a" to "f"; -1 for any other character.
constexpr int hexDigitValue(char16_t c) { return c < 0x80 ? hex::digitValue(static_cast<char>(c)) : -1; }
inline int hexDigitValue(QChar c) { return hexDigitValue(c.unicode()); }

// Two upper-case hexadecimal digits per byte, in buffer order (5E07AB0C).
QString hexText(const std::uint8_t* bytes, std::size_t count);

}  // namespace norvik::tools
