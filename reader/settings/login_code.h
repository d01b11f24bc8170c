// The card-login code that the installation's wristbands accept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace norvik::settings {

using LoginCode = std::array<std::uint8_t, 4>;

// NORVIK_CARD_LOGIN_CODE (exactly 8 hex digits, byte 0 first), read at every
// login; an invalid value counts as none. Without one, a site's own build
// falls back to the code it was configured with; a stock build has no code
// at all. The code is a secret: nothing here prints or logs it.
std::optional<LoginCode> cardLoginCode();

// Whether NORVIK_CARD_LOGIN_CODE is set to anything at all, valid or not,
// so that a missing code can be told from a mistyped one.
bool loginCodeVariableSet();

// Strict parse of 8 hex digits; false for anything else.
bool parseLoginCode(const char* text, LoginCode& out);

}  // namespace norvik::settings
