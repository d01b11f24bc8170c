// norvik login-code set | status: the site's card-login code in the
// settings file that the library reads at every card login.
#pragma once

#include <string>
#include <vector>

namespace norvik::cli {

// What "login-code set" does on this system, for the help.
const char* loginCodeSetHelp();

// Writes the code read from standard input, or typed at a prompt without
// echo, into the settings file; 0 when written. Never from the command line:
// `words` are the words given after "set", left unparsed so that a parse
// error cannot repeat a code given there; any but --json is refused.
// On Windows it writes nothing and says how the code is set there.
int runLoginCodeSet(const std::vector<std::string>& words, bool json);

// Whether a code is configured and where from; 0 when it is.
int runLoginCodeStatus(bool json);

}  // namespace norvik::cli
