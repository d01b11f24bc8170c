// The system's half of `norvik login-code set` (login_code_set_posix.cpp,
// login_code_set_windows.cpp), and what both halves print with
// (login_code_command.cpp). Internal to the command line.
#pragma once

#include <string>

#include "norvik/desk/json.h"
#include "norvik/desk/outcome.h"

namespace norvik::cli {

// Exit statuses: the outcomes' codes.
constexpr int kExitDone = static_cast<int>(desk::Outcome::Done);
constexpr int kExitFailed = static_cast<int>(desk::Outcome::Failed);
constexpr int kExitBadArgument = static_cast<int>(desk::Outcome::BadArgument);
constexpr const char* kSetJob = "login-code set";

// Reads the code and writes it where the library finds it, once the
// command's words have been checked; the exit status.
int setLoginCode(bool json);

// A result of a login-code job: the JSON line, or its message (standard
// output when it is done, else standard error) and its warnings; returns
// `status`.
int printLoginCodeResult(const desk::Json& result, bool json, int status);
int failLoginCode(const char* job, desk::Outcome outcome, const std::string& message, bool json, int status);

}  // namespace norvik::cli
