// An entry of the virtual HID directory on Windows: a small file that holds
// the name of a named pipe of this machine. The library reads it to connect
// (reader/link/platform/hid_virtual_windows.cpp); the desk's doctor reads it
// the same way to show which pipe an entry names and whether it is served.
//
// Only calls that Windows XP SP3 already has: the DLLs load there.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace norvik::pipe_entry {

constexpr std::size_t kMaxEntrySize = 256;
constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
// How a client opens a device's pipe: the device may identify its host but
// never act in its name.
constexpr DWORD kPipeClientSecurity = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The name of a pipe of this machine: the prefix, then letters, digits, '.',
// '-' and '_' only, so that an entry can name neither another machine's pipe
// nor a file.
inline bool localPipeName(const std::string& name) {
    const std::size_t prefix = std::strlen(kPipePrefix);
    if (name.size() <= prefix || name.size() > kMaxEntrySize || name.compare(0, prefix, kPipePrefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

// The pipe an entry names, or "" when the entry cannot be read or names
// none (a line end after the name is allowed).
inline std::string pipeOfEntry(const std::string& path) {
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char text[kMaxEntrySize + 2];
    DWORD got = 0;
    const BOOL read = ::ReadFile(file, text, sizeof text, &got, nullptr);
    ::CloseHandle(file);
    if (!read) return {};
    std::string name(text, got);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return localPipeName(name) ? name : std::string();
}

}  // namespace norvik::pipe_entry
