#include "kernel_hid_device.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

namespace norvik::sim {
namespace {

constexpr const char* kHidrawClass = "/sys/class/hidraw";
constexpr const char* kDeviceDirectory = "/dev/";
constexpr const char* kNodePrefix = "hidraw";
constexpr const char* kUniqKey = "HID_UNIQ=";

bool ueventHasLine(const std::string& path, const std::string& wanted) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line == wanted) return true;
    return false;
}

}  // namespace

const std::vector<std::uint8_t>& encoderReportDescriptor() {
    static const std::vector<std::uint8_t> descriptor{
        0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (application)
        0x85, 0x01,        //   Report ID (1)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8 bits)
        0x95, 0x13,        //   Report Count (19)
        0x09, 0x01,        //   Usage (1)
        0x81, 0x02,        //   Input (data, variable, absolute)
        0x95, 0x13,        //   Report Count (19)
        0x09, 0x01,        //   Usage (1)
        0x91, 0x02,        //   Output (data, variable, absolute)
        0xC0,              // End Collection
    };
    return descriptor;
}

std::string hidrawNodeWithUniq(const std::string& uniq) {
    if (uniq.empty()) return {};
    DIR* dir = ::opendir(kHidrawClass);
    if (dir == nullptr) return {};
    std::string node;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kNodePrefix, 0) != 0) continue;
        if (!ueventHasLine(std::string(kHidrawClass) + "/" + name + "/device/uevent", kUniqKey + uniq)) continue;
        struct stat info {};
        if (::stat((kDeviceDirectory + name).c_str(), &info) == 0) node = kDeviceDirectory + name;
        break;
    }
    ::closedir(dir);
    return node;
}

}  // namespace norvik::sim
