/*
 * Turns the library's report on its login-code source into at most one warning: "valid" yields
 * nothing, any other state a reason and its remedy.
 */
#include "login_code_check.h"

#include "norvik/desk/login_code_source.h"

namespace norvik::agent {

std::optional<std::string> cardLoginCodeWarning() {
    const desk::LoginCodeSource source = desk::loginCodeSource();
    if (source.state == "valid") return std::nullopt;
    const std::string why = source.state == "invalid" ? source.problem : "no card-login code is configured";
    return why + ": every wristband job will fail its card login; what to do: " + source.remedy;
}

}  // namespace norvik::agent
