// The code a site's own build was configured with: compiled into the
// library alone, as a 32-bit number (byte 0 most significant), so that no
// text form of it is built in and no other program carries it.
#include "settings/login_code.h"

namespace norvik::settings {
namespace {

SiteCode librarySiteCode() {
#ifdef NORVIK_SITE_CARD_LOGIN_CODE
    constexpr std::uint32_t site = NORVIK_SITE_CARD_LOGIN_CODE;
    LoginCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(site >> (24 - 8 * i));
    return SiteCode{true, code};
#else
    return SiteCode{};
#endif
}

}  // namespace

std::optional<LoginCode> cardLoginCode() { return lookUpLoginCode(librarySiteCode(), Depth::FirstValid).code; }

}  // namespace norvik::settings
