// The way to the encoder as this user meets it on Windows: the virtual HID
// directory and the pipe each of its entries names, read as the library
// reads them. USB HID devices are Device Manager's to show.
#include <windows.h>

#include <array>
#include <filesystem>

#include "pipe_entry_windows.h"
#include "system_look.h"

namespace norvik::desk::look {
namespace {

namespace fs = std::filesystem;
namespace pipes = norvik::pipe_entry;

constexpr DWORD kUserNameSize = 257;  // UNLEN + 1

// A pipe that takes a connection now, or whose instances are all busy.
bool pipeServed(const std::string& pipe) {
    if (pipe.empty()) return false;
    const HANDLE probe = ::CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       pipes::kPipeClientSecurity, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    return ::GetLastError() == ERROR_PIPE_BUSY;
}

}  // namespace

UserGroups userGroups() {
    std::array<char, kUserNameSize> name{};
    DWORD size = kUserNameSize;
    UserGroups groups;
    groups.user = ::GetUserNameA(name.data(), &size) ? shownName(name.data()) : std::string("this user");
    return groups;
}

// The directory may be opened when this user may list it.
FileState directoryState(const std::string& path) {
    FileState state;
    state.path = path;
    std::error_code error;
    state.exists = fs::is_directory(path, error);
    if (state.exists) {
        const fs::directory_iterator listing(path, error);
        state.mayOpen = !error;
    }
    return state;
}

VirtualEntry virtualEntry(const fs::directory_entry& entry) {
    std::error_code error;
    VirtualEntry found;
    found.name = entry.path().filename().string();
    found.type = "file";
    found.file.path = entry.path().string();
    found.file.exists = true;
    if (entry.is_directory(error)) {
        found.type = "directory";
        return found;
    }
    found.pipe = pipes::pipeOfEntry(found.file.path);
    if (found.pipe.empty()) return found;  // names no pipe of this machine: the library passes it by
    found.type = interfaceType();
    found.file.mayOpen = pipeServed(found.pipe);
    return found;
}

const char* interfaceType() { return "pipe"; }

Explanation closedDirectory(const FileState& directory, const UserGroups& groups) {
    return Explanation{"the virtual HID directory " + shownName(directory.path) + " cannot be listed by " + groups.user,
                       "let " + groups.user + " read the folder " + shownName(directory.path) +
                           ", or set NORVIK_VIRTUAL_HID_DIR to a folder of " + groups.user + "'s"};
}

Explanation closedInterface(const VirtualDirectory& dir, const VirtualEntry& entry, const UserGroups&) {
    return Explanation{"nobody serves the pipe " + entry.pipe + " that " + shownName(entry.file.path) +
                           " names (NORVIK_VIRTUAL_HID_DIR)",
                       simulatorRemedy(dir.path)};
}

std::optional<Explanation> encoderNodeProblem(const DoctorOptions&) { return std::nullopt; }

}  // namespace norvik::desk::look
