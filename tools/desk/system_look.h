// What the system shows about the way to the encoder and this user's access
// to it: the encoder's hidraw nodes, the virtual HID directory and its
// sockets, the udev rule, the user's groups. The doctor lists it; a failure
// to connect is explained with it. Internal to the desk layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desk.h"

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

// `needs`: the access(2) bits of the use (R_OK | W_OK for a node, W_OK to
// connect to a socket, R_OK | X_OK to list a directory). A file behind a
// directory this user may not enter gives that directory's state (its path,
// exists, may not be opened).
FileState fileState(const std::string& path, int needs);
// "permission denied on /dev/hidraw3 (owner root, mode 0600)"
std::string deniedText(const FileState& file);

// The hidraw devices whose HID_ID is the encoder's, in name order.
struct HidNode {
    FileState node;
    std::string name;  // HID_NAME
};
std::vector<HidNode> encoderNodes(const DoctorOptions& options);

// The installed udev rule: the first place it is found, or nullopt.
struct UdevRule {
    std::string path;
    std::string text;
};
std::optional<UdevRule> installedUdevRule(const DoctorOptions& options);
// Where the rule is installed by hand (the last place looked at).
std::string udevRuleTarget();

// The user this program runs as, and the groups: those of this session
// and those the user database gives at the next login.
struct UserGroups {
    std::string user;
    std::vector<std::string> session;
    std::vector<std::string> configured;
};
UserGroups userGroups();

// The virtual HID directory of NORVIK_VIRTUAL_HID_DIR, nullopt when unset.
struct VirtualEntry {
    std::string name;
    std::string type;  // "socket", "directory" or "file"
    FileState file;    // for a socket: whether this user may connect
};
struct VirtualDirectory {
    std::string path;     // as set
    FileState directory;  // or the directory on the way that is closed to this user
    bool listed = false;  // its entries could be read
    std::vector<VirtualEntry> entries;
};
std::optional<VirtualDirectory> virtualDirectory();

// What to do about a node, socket or directory this user may not open.
std::string nodeRemedy(const FileState& node, const std::optional<UdevRule>& rule, const UserGroups& groups);
std::string socketRemedy(const UserGroups& groups);
std::string directoryRemedy(const FileState& directory, const UserGroups& groups);
std::string missingDirectoryRemedy();
std::string simulatorRemedy(const std::string& directory);

}  // namespace norvik::desk::look
