#include "norvik/desk/shown_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace norvik::desk {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kCut = "...";

// The code point of the UTF-8 sequence at `at` and its length; a length of
// 0 for a byte that begins no valid sequence (overlong forms, surrogates
// and values beyond U+10FFFF included).
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1FU, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0FU, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07U, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        point = (point << 6) | (byte(at + i) & 0x3FU);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
    return {point, length};
}

// Characters that act on the terminal or on the order of the line.
bool isControl(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0x200E || point == 0x200F;
}

std::string escaped(char32_t point) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), point < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(point));
    return text.data();
}

}  // namespace

std::string shownText(std::string_view text, std::size_t maxBytes) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        if (maxBytes != 0 && at >= maxBytes) return shown + std::string(kCut);
        const auto [point, length] = decode(text, at);
        if (length == 0) {
            shown += kReplacement;
            ++at;
            continue;
        }
        shown += isControl(point) ? escaped(point) : std::string(text.substr(at, length));
        at += length;
    }
    return shown;
}

}  // namespace norvik::desk
