// What a support person needs on Windows when no encoder is found: whether
// the library finds one, the virtual HID directory and the pipes its entries
// name, the login code setting (never its value) and the library file with
// its version. USB HID devices are Device Manager's to show.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "desk.h"
#include "doctor_common.h"

namespace norvik::desk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "NorvikReader_Pub.dll";
constexpr std::size_t kMaxEntrySize = 256;

// The pipe an entry of the virtual HID directory names, as the library reads it.
std::string pipeNamed(const fs::path& entry) {
    std::ifstream in(entry, std::ios::binary);
    std::string text(kMaxEntrySize, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A pipe that takes a connection now, or whose instances are all busy.
bool pipeAnswers(const std::string& pipe) {
    if (pipe.empty()) return false;
    const HANDLE probe =
        ::CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    return ::GetLastError() == ERROR_PIPE_BUSY;
}

Json virtualDirectory() {
    const char* dir = std::getenv("NORVIK_VIRTUAL_HID_DIR");
    if (dir == nullptr || *dir == '\0') return nullptr;
    Json entries = Json::array();
    std::error_code error;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(dir, error)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::error_code typeError;
        if (fs::is_directory(path, typeError)) {
            entries.push_back(Json{{"name", path.filename().string()}, {"type", "directory"}});
            continue;
        }
        const std::string pipe = pipeNamed(path);
        entries.push_back(Json{{"name", path.filename().string()},
                               {"type", "pipe entry"},
                               {"pipe", pipe},
                               {"served", pipeAnswers(pipe)}});
    }
    return Json{{"path", dir}, {"readable", !error}, {"entries", entries}};
}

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

// The DLL this program loaded, and its version.
Json libraryFile() {
    const HMODULE module = ::GetModuleHandleA(kLibraryFile);
    char path[MAX_PATH] = {};
    if (module == nullptr || ::GetModuleFileNameA(module, path, sizeof path) == 0) return nullptr;
    return Json{{"path", path}, {"version", fileVersion(path)}};
}

}  // namespace

Json doctor(const DoctorOptions&) {
    const Json virtualDir = virtualDirectory();
    const Json library = libraryFile();
    const std::string login = loginCodeSetting();
    const bool found = SetRTC(0) == 0;  // connects only, sends nothing

    Json lines = Json::array();
    lines.push_back(std::string("encoder ") + (found ? "found" : "NOT found") + " by the library");
    if (virtualDir.is_null()) {
        lines.push_back("NORVIK_VIRTUAL_HID_DIR not set: the USB encoder is used (Device Manager lists it under "
                        "Human Interface Devices as USB VID_10C4&PID_83CD)");
    } else {
        std::string names;
        for (const Json& entry : virtualDir["entries"])
            names += " " + entry["name"].get<std::string>() +
                     (entry.contains("served") ? (entry["served"].get<bool>() ? "(served)" : "(nobody serves it)")
                                               : "(" + entry["type"].get<std::string>() + ")");
        lines.push_back("virtual HID directory " + virtualDir["path"].get<std::string>() + ":" +
                        (names.empty() ? std::string(" empty") : names));
    }
    return doctorResult({found, Json::array(), nullptr, virtualDir, login, library, lines});
}

}  // namespace norvik::desk
