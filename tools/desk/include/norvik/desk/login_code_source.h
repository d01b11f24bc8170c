// Where the card-login code comes from, never the code itself: the
// variable, the site's settings file or a site's build, as the library
// looks it up (login_code_report.h has the whole report).
#pragma once

#include <string>

namespace norvik::desk {

struct LoginCodeSource {
    std::string state;    // "valid", "invalid" (a place holds one that is not used) or "not set"
    std::string where;    // the setting that holds it ("NORVIK_CARD_LOGIN_CODE", the file), "" when not set
    std::string problem;  // "invalid": why the first such place gives no code
    std::string remedy;   // "invalid", "not set": what to do
};
LoginCodeSource loginCodeSource();

}  // namespace norvik::desk
