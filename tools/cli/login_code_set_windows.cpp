// norvik login-code set on Windows: not done by norvik. The code goes into
// NorvikReader.ini, which an administrator writes, and whose folder's
// permissions keep other users from changing it (deployment.md);
// `norvik login-code status` shows what the library finds. Nothing is read
// from standard input, so that a code typed here goes nowhere.
#include "login_code_command.h"
#include "login_code_set.h"
#include "outcome/guides.h"

namespace norvik::cli {

const char* loginCodeSetHelp() {
    return "on Windows not done by norvik: an administrator writes NorvikReader.ini (see " NORVIK_GUIDE("deployment.md") ")";
}

int setLoginCode(bool json) {
    return failLoginCode(kSetJob, desk::Outcome::Failed,
                         "on Windows the card-login code is not written by norvik: as an administrator, put the line "
                         "'card-login-code = XXXXXXXX' into NorvikReader.ini beside NorvikReader_Pub.dll or under "
                         "%ProgramData%\\NorvikReader, in a folder only administrators may change "
                         "(see " NORVIK_GUIDE("deployment.md") "); 'norvik login-code status' shows what the library "
                         "finds; nothing was written",
                         json, kExitFailed);
}

}  // namespace norvik::cli
