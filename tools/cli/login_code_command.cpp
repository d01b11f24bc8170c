// norvik login-code set | status: the commands, the status on every system,
// and the check that keeps the code off the command line; the writing of the
// code is the system's own (login_code_set.h).
#include "login_code_command.h"

#include <iostream>
#include <string>

#include "login_code_set.h"
#include "norvik/desk/login_code_report.h"
#include "norvik/desk/results.h"

namespace norvik::cli {
namespace {

using desk::Json;

constexpr const char* kStatusJob = "login-code status";

}  // namespace

// The caller's `status` comes back unchanged and is not checked against `ok`, so the two must
// agree. In JSON form even a failure goes to standard output, with its warnings still inside the
// object.
int printLoginCodeResult(const Json& result, bool json, int status) {
    if (json) {
        std::cout << result.dump() << std::endl;
        return status;
    }
    // A result without `ok` counts as failed.
    if (result.value("ok", false)) {
        std::cout << result.value("message", std::string()) << '\n';
    } else {
        std::cerr << "norvik: " << result.value("job", std::string()) << ": " << result.value("message", std::string())
                  << '\n';
    }
    for (const Json& line : result.value("warnings", Json::array()))
        std::cerr << "norvik: warning: " << line.get<std::string>() << '\n';
    std::cout << std::flush;
    return status;
}

int failLoginCode(const char* job, desk::Outcome outcome, const std::string& message, bool json, int status) {
    return printLoginCodeResult(desk::failureFor(job, outcome, message), json, status);
}

int runLoginCodeSet(const std::vector<std::string>& words, bool json) {
    bool extraWords = false;
    // All words are looked at before refusing, so `set 1234 --json` still gets its refusal as
    // JSON. Only a flag remembers the extra word, which keeps its text out of the message.
    for (const std::string& word : words) {
        if (word == "--json") {
            json = true;  // the program's own option, given after the subcommand
        } else {
            extraWords = true;
        }
    }
    if (extraWords)
        return failLoginCode(kSetJob, desk::Outcome::BadArgument,
                             "the code is never taken from the command line (every user could see it in the "
                             "process list): type it at the prompt, or give it on standard input; nothing was "
                             "written",
                             json, kExitBadArgument);
    return setLoginCode(json);
}

int runLoginCodeStatus(bool json) {
    // A const Json cannot gain a missing key through [], so the report must hold `configured` and
    // `summary`, and `warnings` for plain output.
    const Json report = desk::loginCodeReport();
    const bool configured = report["configured"].get<bool>();
    Json result = desk::failureFor(kStatusJob, configured ? desk::Outcome::Done : desk::Outcome::Failed,
                                   "card-login code: " + report["summary"].get<std::string>());
    // Stays 0 even when no code is configured; `ok` and the exit status tell that case.
    result["result"] = 0;
    result["ok"] = configured;
    // Merged last, so a report field replaces an envelope field of the same name.
    result.update(report);
    if (json) {
        std::cout << result.dump() << '\n';
    } else {
        std::cout << result["message"].get<std::string>() << '\n';
        // Warnings belong to the answer here and go to standard output, unlike in
        // printLoginCodeResult.
        for (const Json& line : report["warnings"]) std::cout << "warning: " << line.get<std::string>() << '\n';
    }
    std::cout << std::flush;
    return configured ? kExitDone : kExitFailed;
}

}  // namespace norvik::cli
