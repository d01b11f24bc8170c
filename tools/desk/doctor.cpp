// What a support person needs when no encoder is found: the matching HID
// devices and whether this user may open them, the udev rule, the virtual
// HID directory, the login code setting (never its value) and the library.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "NorvikReader.h"
#include "desk.h"
#include "doctor_common.h"

namespace norvik::desk {
namespace {

namespace fs = std::filesystem;

// HID_ID of the encoder in a hidraw device's uevent: bus, vendor, product.
constexpr const char* kEncoderVendor = "000010C4";
constexpr const char* kEncoderProduct = "000083CD";
constexpr std::uintmax_t kMaxRuleSize = std::uintmax_t{64} * 1024;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// KEY=value lines of a uevent file.
std::string ueventValue(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

bool isEncoder(const std::string& hidId) {
    const std::string id = upper(hidId);  // 0003:000010C4:000083CD
    const auto first = id.find(':');
    const auto second = id.find(':', first == std::string::npos ? 0 : first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    return id.substr(first + 1, second - first - 1) == kEncoderVendor && id.substr(second + 1) == kEncoderProduct;
}

Json hidDevices(const DoctorOptions& options) {
    Json devices = Json::array();
    std::error_code error;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(options.sysfsRoot, error)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const fs::path uevent = entry / "device" / "uevent";
        if (!isEncoder(ueventValue(uevent, "HID_ID"))) continue;
        const std::string node = (fs::path(options.devRoot) / entry.filename()).string();
        const bool exists = fs::exists(node, error);
        const bool mayOpen = exists && ::access(node.c_str(), R_OK | W_OK) == 0;
        devices.push_back(Json{{"node", node},
                               {"name", ueventValue(uevent, "HID_NAME")},
                               {"exists", exists},
                               {"may_open", mayOpen}});
    }
    return devices;
}

// The installed udev rule, first of the places where it is looked for.
Json udevRule(const DoctorOptions& options) {
    std::vector<std::string> places;
    if (!options.udevRulePath.empty()) places.push_back(options.udevRulePath);
    for (const char* dir : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"})
        places.push_back(std::string(dir) + "/70-norvik-encoder.rules");
    for (const std::string& place : places) {
        std::error_code error;
        if (!fs::is_regular_file(place, error) || fs::file_size(place, error) > kMaxRuleSize) continue;
        std::ifstream in(place);
        std::ostringstream text;
        text << in.rdbuf();
        return Json{{"installed", true}, {"path", place}, {"text", text.str()}};
    }
    return Json{{"installed", false}, {"path", places.back()}};
}

Json virtualDirectory() {
    const char* dir = std::getenv("NORVIK_VIRTUAL_HID_DIR");
    if (dir == nullptr || *dir == '\0') return nullptr;
    Json entries = Json::array();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        std::error_code typeError;
        const char* type = entry.is_socket(typeError) ? "socket" : entry.is_directory(typeError) ? "directory" : "file";
        entries.push_back(Json{{"name", entry.path().filename().string()}, {"type", type}});
    }
    return Json{{"path", dir}, {"readable", !error}, {"entries", entries}};
}

// The library file that serves the exports, and its version from the file
// name the link resolves to (libNorvikReader.so.1.0.0).
Json libraryFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ReadRFID), &info) == 0 || info.dli_fname == nullptr) return nullptr;  // NOLINT
    std::error_code error;
    const fs::path real = fs::canonical(info.dli_fname, error);
    const std::string name = (error ? fs::path(info.dli_fname) : real).filename().string();
    const auto at = name.find(".so.");
    return Json{{"path", error ? std::string(info.dli_fname) : real.string()},
                {"version", at == std::string::npos ? std::string("unknown") : name.substr(at + 4)}};
}

void addDeviceLines(Json& lines, const Json& devices) {
    if (devices.empty()) lines.push_back("no USB encoder (10c4:83cd) among the hidraw devices");
    for (const Json& device : devices)
        lines.push_back("encoder " + device["node"].get<std::string>() + " (" + device["name"].get<std::string>() +
                        "): " + (device["may_open"].get<bool>() ? "this user may open it" :
                                 device["exists"].get<bool>() ? "this user may NOT open it" : "no device node"));
}

void addRuleLines(Json& lines, const Json& rule) {
    if (rule["installed"].get<bool>()) {
        lines.push_back("udev rule " + rule["path"].get<std::string>() + ":");
        std::istringstream text(rule["text"].get<std::string>());
        std::string line;
        while (std::getline(text, line)) lines.push_back("  " + line);
    } else {
        lines.push_back("udev rule not installed: install 70-norvik-encoder.rules into /etc/udev/rules.d, then run "
                        "'udevadm control --reload' and plug the encoder in again");
    }
}

}  // namespace

Json doctor(const DoctorOptions& options) {
    const Json devices = hidDevices(options);
    const Json virtualDir = virtualDirectory();
    const Json library = libraryFile();
    const std::string login = loginCodeSetting();
    const bool found = SetRTC(0) == 0;  // connects only, sends nothing

    Json lines = Json::array();
    lines.push_back(std::string("encoder ") + (found ? "found" : "NOT found") + " by the library");
    addDeviceLines(lines, devices);
    const bool someClosed = std::any_of(devices.begin(), devices.end(), [](const Json& d) { return !d["may_open"].get<bool>(); });
    Json rule = udevRule(options);
    if (someClosed || !rule["installed"].get<bool>()) addRuleLines(lines, rule);
    if (virtualDir.is_null()) {
        lines.push_back("NORVIK_VIRTUAL_HID_DIR not set: the USB encoder is used");
    } else {
        std::string names;
        for (const Json& entry : virtualDir["entries"])
            names += " " + entry["name"].get<std::string>() + "(" + entry["type"].get<std::string>() + ")";
        lines.push_back("virtual HID directory " + virtualDir["path"].get<std::string>() + ":" +
                        (names.empty() ? std::string(" empty") : names));
    }
    return doctorResult({found, devices, rule, virtualDir, login, library, lines});
}

}  // namespace norvik::desk
