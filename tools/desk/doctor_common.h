// What doctor reports on every platform (doctor.cpp: Linux, doctor_windows.cpp:
// Windows): the card-login code setting, the library line and the result
// object.
#pragma once

#include <string>

#include "desk.h"

namespace norvik::desk {

// "valid", "invalid" or "not set"; the code itself is never shown.
std::string loginCodeSetting();

struct DoctorFindings {
    bool found = false;  // the library finds an encoder
    Json devices = Json::array();
    Json rule = nullptr;
    Json virtualDir = nullptr;
    std::string login;
    Json library = nullptr;  // "path" and "version", or null
    Json lines = Json::array();
};

// Adds the lines of the login code and the library, then makes the result
// object (outcome done or no-encoder, every finding as a field).
Json doctorResult(DoctorFindings findings);

}  // namespace norvik::desk
