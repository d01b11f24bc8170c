// The Linux HID backend over a given sysfs tree and device directory, so that
// its walk (which hidraw nodes, in which order, with which identifiers) can
// be tried on a tree made for the purpose.
#pragma once

#include <memory>
#include <string>

#include "link/platform/hid_platform.h"

namespace norvik::link {

struct HidrawRoots {
    std::string sys = "/sys";  // hidraw devices: SYS/class/hidraw/hidrawN/device/uevent
    std::string dev = "/dev";  // their nodes: DEV/hidrawN
};

// The backend that nativeHidPlatform() gives, over other roots.
std::unique_ptr<HidPlatform> makeHidrawPlatform(HidrawRoots roots);

}  // namespace norvik::link
