#include "login_code_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace norvik::agent {

namespace {

constexpr const char* kVariable = "NORVIK_CARD_LOGIN_CODE";
constexpr std::size_t kCodeDigits = 8;
constexpr const char* kRemedy =
    ": every wristband job will fail its card login unless this build of the library carries the site's code. "
    "Set the variable in the agent's environment (see docs/agent.md).";

bool isCode(std::string_view text) {
    return text.size() == kCodeDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<std::string> cardLoginCodeWarning() {
    const char* value = std::getenv(kVariable);
    if (value == nullptr || *value == '\0') {
        return std::string("no card-login code is configured (") + kVariable + " is not set)" + kRemedy;
    }
    if (!isCode(value)) {
        return std::string("the card-login code in ") + kVariable + " is not 8 hexadecimal digits and counts as none" +
               kRemedy;
    }
    return std::nullopt;
}

}  // namespace norvik::agent
