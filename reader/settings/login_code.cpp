#include "settings/login_code.h"

#include <cstdlib>
#include <cstring>

#include "text/hex_text.h"

#ifndef NORVIK_DEFAULT_CARD_LOGIN_CODE
#error "the build must define NORVIK_DEFAULT_CARD_LOGIN_CODE"
#endif

namespace norvik::settings {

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

LoginCode cardLoginCode() {
    LoginCode code{};
    if (parseLoginCode(std::getenv("NORVIK_CARD_LOGIN_CODE"), code)) return code;
    parseLoginCode(NORVIK_DEFAULT_CARD_LOGIN_CODE, code);
    return code;
}

}  // namespace norvik::settings
