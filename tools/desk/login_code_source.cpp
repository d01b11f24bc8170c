// Where the card-login code comes from, for the doctor and the messages:
// whether one is set and which setting holds it, never the code itself.
// The library reads the same setting at every card login.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "desk.h"

namespace norvik::desk {
namespace {

constexpr const char* kVariable = "NORVIK_CARD_LOGIN_CODE";
constexpr std::size_t kDigits = 8;

bool validCode(const std::string& text) {
    return text.size() == kDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

LoginCodeSource loginCodeSource() {
    const char* code = std::getenv(kVariable);
    if (code == nullptr) return {"not set", ""};
    return {validCode(code) ? "valid" : "invalid", kVariable};
}

}  // namespace norvik::desk
