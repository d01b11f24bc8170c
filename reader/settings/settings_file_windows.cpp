// The settings file on Windows: NorvikReader.ini beside the DLL (a host
// program's own folder, where the DLL is usually put), then the one under
// the machine's program data (%ProgramData%\NorvikReader\). Which users may
// change them is left to those folders' permissions.
#include <windows.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "settings/settings_file.h"

namespace norvik::settings {
namespace {

constexpr const char* kFileName = "NorvikReader.ini";
constexpr const char* kDataSubfolder = "\\NorvikReader\\";
constexpr int kCommonAppData = 0x0023;  // CSIDL_COMMON_APPDATA
using Path = std::array<char, kMaxPathSize>;

bool append(Path& path, const char* text) {
    const std::size_t used = std::strlen(path.data());
    if (used + std::strlen(text) >= path.size()) return false;
    std::memcpy(path.data() + used, text, std::strlen(text) + 1);
    return true;
}

// The folder of the module this code is in (the DLL, or a program that
// links the library statically), with its trailing backslash.
bool moduleFolder(Path& folder) {
    HMODULE self = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!::GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&moduleFolder), &self)) return false;
    const DWORD size = ::GetModuleFileNameA(self, folder.data(), static_cast<DWORD>(folder.size()));
    if (size == 0 || size >= folder.size()) return false;  // none, or cut short
    char* slash = std::strrchr(folder.data(), '\\');
    if (slash == nullptr) return false;
    slash[1] = '\0';
    return true;
}

// %ProgramData%; on Windows XP, which has no such variable, the shell's
// common application data folder, asked for only then so that hosts do
// not load the shell for it.
bool programData(Path& folder) {
    const char* variable = std::getenv("ProgramData");
    if (variable != nullptr && *variable != '\0') {
        folder[0] = '\0';
        return append(folder, variable);
    }
    HMODULE shell = ::LoadLibraryA("shell32.dll");
    if (shell == nullptr) return false;
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's untyped result
    const auto getFolderPath = reinterpret_cast<GetFolderPath>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shell, "SHGetFolderPathA")));
    std::array<char, MAX_PATH> found{};
    const bool known = getFolderPath != nullptr && getFolderPath(nullptr, kCommonAppData, nullptr, 0, found.data()) == S_OK;
    ::FreeLibrary(shell);
    folder[0] = '\0';
    return known && append(folder, found.data());
}

FileCheck unreadable(FileCheck check, DWORD error) {
    check.status = FileStatus::Unreadable;
    check.systemError = static_cast<int>(error);
    return check;
}

}  // namespace

SettingsPlaces settingsPlaces() {
    SettingsPlaces places;
    Path path{};
    if (moduleFolder(path) && append(path, kFileName)) places.add(path.data());
    if (programData(path) && append(path, kDataSubfolder) && append(path, kFileName)) places.add(path.data());
    return places;
}

FileCheck checkSettingsFile(const char* path) {
    FileCheck check;
    if (std::strlen(path) >= check.path.size()) return unreadable(check, ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(check.path.data(), path, std::strlen(path) + 1);

    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return check;  // Missing
        return unreadable(check, error);
    }
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return unreadable(check, error);
    }
    if (high != 0 || low > kMaxSettingsFileSize) {
        ::CloseHandle(file);
        check.status = FileStatus::Invalid;
        check.problem = FileProblem::TooLarge;
        return check;
    }
    std::array<char, kMaxSettingsFileSize> text{};
    DWORD got = 0;
    const BOOL read = ::ReadFile(file, text.data(), low, &got, nullptr);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!read) return unreadable(check, error);
    parseSettingsText(text.data(), got, check);
    return check;
}

}  // namespace norvik::settings
