// The card-login code that the installation's wristbands accept, and where
// it comes from. The code is a secret: nothing here prints or logs it, and
// the reports below say where a code was found or why a place gave none,
// never the code itself.
//
// The places, first valid one wins, looked at again at every login:
//   1. the variable NORVIK_CARD_LOGIN_CODE,
//   2. the settings file(s) of the platform (settings_file.h),
//   3. a site's own build: the code it was configured with.
// An invalid value, or a file that cannot be read or cannot be trusted,
// counts as none and the next place is looked at.
//
// Nothing here allocates: the library looks the code up inside every card
// export, whose courses make no heap allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "settings/settings_file.h"

namespace norvik::settings {

constexpr const char* kLoginCodeVariable = "NORVIK_CARD_LOGIN_CODE";

enum class Origin : std::uint8_t { None, Variable, File, SiteBuild };

enum class VariableStatus : std::uint8_t { Unset, Invalid, Valid };

// A site build's code as the caller knows it: the library knows the value,
// the command line only that there is one.
struct SiteCode {
    bool present = false;
    std::optional<LoginCode> code;
};

// Looking at every place (for a report) or stopping at the first valid one
// (for a login).
enum class Depth : std::uint8_t { FirstValid, Everything };

struct LoginCodeLookup {
    std::optional<LoginCode> code;  // empty also for a site build known only as present
    Origin origin = Origin::None;
    VariableStatus variable = VariableStatus::Unset;
    std::array<FileCheck, kMaxSettingsPlaces> files{};
    std::size_t fileCount = 0;  // the places looked at
    std::size_t fileUsed = 0;   // the file whose code is used (origin File)
    bool siteBuild = false;
};

// Strict parse of exactly 8 hex digits, byte 0 first; false for anything else.
bool parseLoginCode(const char* text, LoginCode& out);
bool parseLoginCode(const char* digits, std::size_t count, LoginCode& out);

// The lookup over the given variable value (null: unset) and places.
LoginCodeLookup lookUpLoginCode(const char* variable, const SettingsPlaces& places, const SiteCode& site,
                                Depth depth);
// The same over this process's environment and this platform's places.
LoginCodeLookup lookUpLoginCode(const SiteCode& site, Depth depth);

// Whether NORVIK_CARD_LOGIN_CODE is set to anything at all, valid or not,
// so that a missing code can be told from a mistyped one.
bool loginCodeVariableSet();

// A site build as a report knows it: whether the build was configured with
// a code, never its value (for the programs beside the library).
SiteCode reportedSiteCode();

// The library's code for a login: the first valid place, with the code this
// build was configured with last. Defined beside the configured code
// (site_code.cpp), which only the library carries.
std::optional<LoginCode> cardLoginCode();

}  // namespace norvik::settings
