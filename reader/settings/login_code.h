// The card-login code that the installation's wristbands accept.
#pragma once

#include <array>
#include <cstdint>

namespace norvik::settings {

using LoginCode = std::array<std::uint8_t, 4>;

// NORVIK_CARD_LOGIN_CODE (exactly 8 hex digits, byte 0 first) when it is
// set and valid, read at every login; otherwise the build's default. The
// code is a secret: nothing here prints or logs it.
LoginCode cardLoginCode();

// Strict parse of 8 hex digits; false for anything else.
bool parseLoginCode(const char* text, LoginCode& out);

}  // namespace norvik::settings
