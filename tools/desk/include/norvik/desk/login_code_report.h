// The card-login code's setting in words, for `norvik login-code status`,
// doctor and the messages of a job without a code: whether a code is
// configured and where from, what is wrong with the places that gave none,
// and what to do. Never the code itself.
#pragma once

#include <string>
#include <vector>

#include "norvik/desk/json.h"
#include "settings/login_code.h"

namespace norvik::desk {

// A place that gives no code, or a file every user may read.
struct LoginCodeProblem {
    std::string text;    // "/etc/norvik/reader.conf is ignored: every user may change it"
    std::string remedy;  // "'sudo chmod 640 /etc/norvik/reader.conf'"
};

std::vector<LoginCodeProblem> loginCodeProblems(const settings::LoginCodeLookup& found);

// Fields of the report object:
//   "configured"  true when the library finds a code,
//   "source"      "variable", "file", "site-build" or "none",
//   "where"       the place in words (NORVIK_CARD_LOGIN_CODE, the file's path,
//                 "this site's build of the library"), "" for none,
//   "path"        the settings file in use (source "file"),
//   "variable"    NORVIK_CARD_LOGIN_CODE: "unset", "invalid" or "valid",
//   "files"       each settings file looked at: "path", "status" ("missing",
//                 "unreadable", "unsafe", "invalid", "no-code", "valid"),
//                 "everyone_may_read",
//   "site_build"  whether this build of the library carries a code,
//   "summary"     one line,
//   "problems"    each with "text" and "remedy", and "warnings": the same as
//                 one line each ("TEXT; what to do: REMEDY").
Json loginCodeReport(const settings::LoginCodeLookup& found);

// The report of this process's lookup: the environment, the settings
// file(s), and whether this build was configured with a code.
Json loginCodeReport();

// The places a code is looked for, in words: "NORVIK_CARD_LOGIN_CODE or
// /etc/norvik/reader.conf" (Windows: NorvikReader.ini).
std::string loginCodePlaces();

// What to do without a code.
std::string setLoginCodeRemedy();

}  // namespace norvik::desk
