// The doctor's report is made by doctor.cpp from what every system has (the
// encoder as the library finds it, the virtual HID directory, where the
// card-login code comes from, the library); the system's own half
// (doctor_posix.cpp, doctor_windows.cpp) adds what only it shows and says it
// in its own words. Internal to the desk layer.
#pragma once

#include <string>
#include <vector>

#include "norvik/desk/doctor.h"
#include "norvik/desk/json.h"
#include "system_look.h"

namespace norvik::desk {

// One finding: what was seen and what to do about it ("" when nothing).
struct Finding {
    std::string subject;  // "encoder", "hid-device", "udev-rule", "user", "virtual-hid-dir", "login-code", "library"
    std::string state;    // a word per subject: "found", "denied", "missing", "unreadable", "empty", ...
    std::string text;
    std::string remedy;
    std::vector<std::string> details;  // lines shown under the text (the rule's lines)
};

// What the doctor knows before the system's own findings.
struct DoctorLook {
    bool encoderFound = false;
    bool virtualSet = false;  // NORVIK_VIRTUAL_HID_DIR names a directory
    look::UserGroups groups;
};

// The findings between the encoder's and the virtual HID directory's: on
// Linux the hidraw devices, the udev rule and the user; on Windows where
// Device Manager shows the USB encoder. Sets the result's "hid_devices",
// "udev_rule" and "user".
std::vector<Finding> deviceFindings(const DoctorOptions& options, const DoctorLook& seen, Json& out);

// The virtual HID directory this user may not list, and an interface of it
// that cannot be used (`head`: "virtual HID directory DIR: ").
Finding closedDirectoryFinding(const std::string& head, const look::VirtualDirectory& dir,
                               const look::UserGroups& groups);
Finding closedInterfaceFinding(const look::VirtualDirectory& dir, const look::VirtualEntry& entry,
                               const look::UserGroups& groups);

// Owner, group and mode of a file where the system has them (an empty
// object where it has not).
Json fileFields(const look::FileState& file);

// The library file that serves the exports and its version ("path",
// "version"), or null.
Json libraryFile();

}  // namespace norvik::desk
