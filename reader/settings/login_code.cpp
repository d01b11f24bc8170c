#include "settings/login_code.h"

#include <cstdlib>
#include <cstring>

#include "hex.h"
#include "settings/places_seam.h"

namespace norvik::settings {

const SettingsPlaces*& placesSeam() {
    static const SettingsPlaces* places = nullptr;
    return places;
}

bool parseLoginCode(const char* digits, std::size_t count, LoginCode& out) {
    if (digits == nullptr || count != 2 * out.size()) return false;
    LoginCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int value = hex::byteValue(digits[2 * i], digits[2 * i + 1]);
        if (value < 0) return false;
        code[i] = static_cast<std::uint8_t>(value);
    }
    out = code;
    return true;
}

bool parseLoginCode(const char* text, LoginCode& out) {
    return text != nullptr && parseLoginCode(text, std::strlen(text), out);
}

LoginCodeLookup lookUpLoginCode(const char* variable, const SettingsPlaces& places, const SiteCode& site,
                                Depth depth) {
    LoginCodeLookup found;
    // An empty variable is the usual way to unset it in a unit or a script.
    if (variable != nullptr && *variable != '\0') {
        LoginCode code{};
        found.variable = parseLoginCode(variable, code) ? VariableStatus::Valid : VariableStatus::Invalid;
        if (found.variable == VariableStatus::Valid) {
            found.code = code;
            found.origin = Origin::Variable;
            if (depth == Depth::FirstValid) return found;
        }
    }
    for (std::size_t i = 0; i < places.count; ++i) {
        found.files[i] = checkSettingsFile(places.paths[i].data());
        // Raised before the early return, so a login that stops at the first file reports one
        // place, and the entries after it keep their defaults.
        found.fileCount = i + 1;
        // With Depth::Everything the loop goes on past a valid place to record the state of the
        // remaining files, but only the first valid place gives the code.
        if (found.files[i].status != FileStatus::Valid || found.origin != Origin::None) continue;
        found.code = found.files[i].code;
        found.origin = Origin::File;
        found.fileUsed = i;
        if (depth == Depth::FirstValid) return found;
    }
    found.siteBuild = site.present;
    // The origin becomes SiteBuild even when site.code is empty, as it is for a caller that uses
    // reportedSiteCode().
    if (site.present && found.origin == Origin::None) {
        found.code = site.code;
        found.origin = Origin::SiteBuild;
    }
    return found;
}

LoginCodeLookup lookUpLoginCode(const SiteCode& site, Depth depth) {
    const char* variable = std::getenv(kLoginCodeVariable);
    if (const SettingsPlaces* places = placesSeam()) return lookUpLoginCode(variable, *places, site, depth);
    return lookUpLoginCode(variable, settingsPlaces(), site, depth);
}

bool loginCodeVariableSet() {
    const char* value = std::getenv(kLoginCodeVariable);
    return value != nullptr && *value != '\0';
}

SiteCode reportedSiteCode() {
#ifdef NORVIK_SITE_BUILD
    return SiteCode{true, std::nullopt};
#else
    return SiteCode{};
#endif
}

}  // namespace norvik::settings
