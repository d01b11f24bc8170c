#include "settings/login_code.h"

#include <cstdlib>
#include <cstring>

#include "text/hex_text.h"

namespace norvik::settings {
namespace {

constexpr const char* kVariable = "NORVIK_CARD_LOGIN_CODE";

// A site's own build may carry its code, configured as a 32-bit number
// (byte 0 most significant) so that no text form of it is built in.
std::optional<LoginCode> siteLoginCode() {
#ifdef NORVIK_SITE_CARD_LOGIN_CODE
    constexpr std::uint32_t site = NORVIK_SITE_CARD_LOGIN_CODE;
    LoginCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(site >> (24 - 8 * i));
    return code;
#else
    return std::nullopt;
#endif
}

}  // namespace

bool parseLoginCode(const char* text, LoginCode& out) {
    if (text == nullptr || std::strlen(text) != 2 * out.size()) return false;
    LoginCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int high = text::hexDigit(text[2 * i]);
        const int low = text::hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        code[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    out = code;
    return true;
}

bool loginCodeVariableSet() {
    const char* value = std::getenv(kVariable);
    return value != nullptr && *value != '\0';
}

std::optional<LoginCode> cardLoginCode() {
    LoginCode code{};
    if (parseLoginCode(std::getenv(kVariable), code)) return code;
    return siteLoginCode();
}

}  // namespace norvik::settings
