// norvik login-code set | status: the site's card-login code in the
// settings file that the library reads at every card login.
#pragma once

#include <CLI/CLI.hpp>

namespace norvik::cli {

struct LoginCodeCommands {
    CLI::App* set = nullptr;
    CLI::App* status = nullptr;
};

// Adds "login-code set" and "login-code status" to the program's commands.
LoginCodeCommands addLoginCodeCommands(CLI::App& app);

// Writes the code read from standard input, or typed at a prompt without
// echo, into the settings file; 0 when written. Never from the command line.
int runLoginCodeSet(const CLI::App& command, bool json);

// Whether a code is configured and where from; 0 when it is.
int runLoginCodeStatus(bool json);

}  // namespace norvik::cli
