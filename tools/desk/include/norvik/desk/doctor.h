// What a support person needs when no encoder is found, and why this user
// cannot reach the encoder when that is a matter of access.
#pragma once

#include <optional>
#include <string>

#include "norvik/desk/json.h"
#include "norvik/desk/outcome.h"

namespace norvik::desk {

// Where the system shows the encoder (tests point them into a scratch tree).
struct DoctorOptions {
    std::string sysfsRoot = "/sys/class/hidraw";
    std::string devRoot = "/dev";
    std::string udevRulePath;  // where the installed udev rule is looked for
};

// Why this user cannot reach the encoder when that is a matter of access:
// the first node, socket or directory on the way that may not be opened
// ("permission denied on /dev/hidraw3 (owner root, mode 0600): see
// docs/access.md"), or a virtual HID directory that does not exist or
// holds no socket.
std::optional<Explanation> encoderAccessProblem(const DoctorOptions& options = {});

// The doctor's report: the encoder as the library finds it, what the system
// shows about the way to it, where the card-login code comes from (never
// the code) and the library; each finding with what to do.
Json doctor(const DoctorOptions& options);

}  // namespace norvik::desk
