// The card-login code's setting in words, for `norvik login-code status`
// and doctor: whether a code is configured and where from, what is wrong
// with the places that gave none, and what to do. Never the code itself.
#pragma once

#include "desk.h"
#include "settings/login_code.h"

namespace norvik::desk {

// Fields of the report object:
//   "configured"  true when the library finds a code,
//   "source"      "variable", "file", "site-build" or "none",
//   "path"        the settings file in use (source "file"),
//   "variable"    NORVIK_CARD_LOGIN_CODE: "unset", "invalid" or "valid",
//   "files"       each settings file looked at: "path", "status" ("missing",
//                 "unreadable", "unsafe", "invalid", "no-code", "valid"),
//                 "reason" when it gives no code, "everyone_may_read",
//   "site_build"  whether this build of the library carries a code,
//   "summary"     one line, and "warnings": one line each, with the remedy.
Json loginCodeReport(const settings::LoginCodeLookup& found);

// The report of this process's lookup: the environment, the settings
// file(s), and whether this build was configured with a code.
Json loginCodeReport();

}  // namespace norvik::desk
