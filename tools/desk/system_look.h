// What the system shows about the way to the encoder and this user's access
// to it: the encoder's hidraw nodes, the virtual HID directory and its
// sockets (on Windows: the pipes its entries name), the udev rule, the
// user's groups. The doctor lists it; a failure to connect is explained with
// it. Internal to the desk layer: system_look.cpp holds what every system
// shares, system_look_posix.cpp and system_look_windows.cpp the rest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "norvik/desk/doctor.h"
#include "norvik/desk/outcome.h"

namespace norvik::desk::look {

// A file on the way to the encoder as this user meets it.
struct FileState {
    std::string path;
    bool exists = false;
    bool mayOpen = false;  // access(2) grants what the use needs
    std::string owner;     // user name (the number when it has none)
    std::string group;
    std::string mode;      // permission bits, four octal digits: "0600"
};
// A name from outside (a device's, a file's) as a line of text shows it:
// control characters replaced, so that none reaches a terminal.
std::string shownName(std::string name);

// Linux: `needs`: the access(2) bits of the use (R_OK | W_OK for a node, W_OK to
// connect to a socket, R_OK | X_OK to list a directory). A file behind a
// directory this user may not enter gives that directory's state (its path,
// exists, may not be opened).
FileState fileState(const std::string& path, int needs);
// "permission denied on /dev/hidraw3 (owner root, mode 0600)"
std::string deniedText(const FileState& file);

// Linux: the hidraw devices whose HID_ID is the encoder's, in name order.
struct HidNode {
    FileState node;
    std::string name;  // HID_NAME
};
std::vector<HidNode> encoderNodes(const DoctorOptions& options);

// Linux: the installed udev rule: the first place it is found, or nullopt.
struct UdevRule {
    std::string path;
    std::string text;
};
std::optional<UdevRule> installedUdevRule(const DoctorOptions& options);
// Where the rule is installed by hand (the last place looked at).
std::string udevRuleTarget();
// How to install the rule and apply it: from the package, or from the sources.
std::string udevRuleInstallRemedy();

// The user this program runs as, and the groups: those of this login
// and those the user database gives at the next login (none on Windows).
struct UserGroups {
    std::string user;
    std::vector<std::string> current;
    std::vector<std::string> configured;
};
UserGroups userGroups();

// The virtual HID directory of NORVIK_VIRTUAL_HID_DIR, nullopt when unset.
struct VirtualEntry {
    std::string name;
    std::string type;  // "socket", "pipe" (Windows), "directory" or "file"
    FileState file;    // for a socket: whether this user may connect; for a pipe: whether it is served
    std::string pipe;  // Windows: the pipe the entry names
};
struct VirtualDirectory {
    std::string path;     // as set
    FileState directory;  // or the directory on the way that is closed to this user
    bool listed = false;  // its entries could be read
    std::vector<VirtualEntry> entries;
};
std::optional<VirtualDirectory> virtualDirectory();
// The system's part of it: the directory as this user meets it, and one of
// its entries.
FileState directoryState(const std::string& path);
VirtualEntry virtualEntry(const std::filesystem::directory_entry& entry);

// The type of the entries the library connects to: "socket"; on Windows
// "pipe", a file that names the simulator's pipe.
const char* interfaceType();
// Why this user cannot list the virtual HID directory, or use one of its
// interfaces (a socket it may not write to, a pipe nobody serves), with
// what to do.
Explanation closedDirectory(const FileState& directory, const UserGroups& groups);
Explanation closedInterface(const VirtualDirectory& dir, const VirtualEntry& entry, const UserGroups& groups);
// The first thing in the virtual HID directory's way: missing, closed, an
// interface that cannot be used, or none at all.
std::optional<Explanation> virtualDirectoryProblem(const VirtualDirectory& dir);
// The first encoder node this user may not open (Linux; none on Windows,
// whose HID devices Device Manager shows).
std::optional<Explanation> encoderNodeProblem(const DoctorOptions& options);

// What to do about a node, socket or directory this user may not open
// (the first three: Linux).
std::string nodeRemedy(const FileState& node, const std::optional<UdevRule>& rule, const UserGroups& groups);
std::string socketRemedy(const UserGroups& groups);
std::string directoryRemedy(const FileState& directory, const UserGroups& groups);
std::string missingDirectoryRemedy();
std::string simulatorRemedy(const std::string& directory);

}  // namespace norvik::desk::look
