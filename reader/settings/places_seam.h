// The seam of the places where the library looks for the site's settings
// file: null, the platform's places. The library never sets it; only the
// unit tests' own build of the library does (norvik_reader_testing), so that
// a settings file on the machine running them does not change what they see.
#pragma once

#include "settings/settings_file.h"

namespace norvik::settings {

const SettingsPlaces*& placesSeam();

}  // namespace norvik::settings
