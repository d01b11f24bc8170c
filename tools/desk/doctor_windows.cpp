// The doctor's findings in Windows' words: where the USB encoder shows (its
// HID devices are Device Manager's to list), the pipes of the virtual HID
// directory, and the DLL this program loaded with the version of its
// version resource.
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "doctor_platform.h"

namespace norvik::desk {
namespace {

constexpr const char* kLibraryFile = "NorvikReader_Pub.dll";

// The version resource's file version, "a.b.c.d".
std::string fileVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return "unknown";
    std::vector<char> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return "unknown";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace

std::vector<Finding> deviceFindings(const DoctorOptions&, const DoctorLook& seen, Json& out) {
    out["hid_devices"] = Json::array();
    out["udev_rule"] = nullptr;
    out["user"] = Json{{"name", seen.groups.user}, {"groups", Json::array()}, {"groups_next_login", Json::array()}};
    if (seen.virtualSet) return {};
    return {{"hid-device", "device-manager",
             "USB encoder: Device Manager lists it under Human Interface Devices as USB VID_10C4&PID_83CD",
             seen.encoderFound ? "" : "plug the encoder in (USB) and look for it in Device Manager", {}}};
}

Finding closedDirectoryFinding(const std::string& head, const look::VirtualDirectory& dir,
                               const look::UserGroups& groups) {
    const Explanation closed = look::closedDirectory(dir.directory, groups);
    return {"virtual-hid-dir", "unreadable", head + "this user (" + groups.user + ") may NOT list it", closed.remedy, {}};
}

Finding closedInterfaceFinding(const look::VirtualDirectory& dir, const look::VirtualEntry& entry,
                               const look::UserGroups& groups) {
    const Explanation closed = look::closedInterface(dir, entry, groups);
    return {"virtual-hid-pipe", "not-served", "pipe entry " + look::shownName(entry.name) + ": " + closed.message,
            closed.remedy, {}};
}

Json fileFields(const look::FileState&) { return Json::object(); }

// The DLL this program loaded, and its version.
Json libraryFile() {
    const HMODULE module = ::GetModuleHandleA(kLibraryFile);
    std::array<char, MAX_PATH> path{};
    if (module == nullptr || ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size())) == 0)
        return nullptr;
    return Json{{"path", path.data()}, {"version", fileVersion(path.data())}};
}

}  // namespace norvik::desk
