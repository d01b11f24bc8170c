// The way to the encoder as this user meets it on Linux: nodes, sockets,
// directory, udev rule and groups, each with what to do when it is in the way.
#include "system_look.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "outcome/guides.h"

namespace norvik::desk::look {
namespace {

namespace fs = std::filesystem;

// HID_ID of the encoder in a hidraw device's uevent: bus, vendor, product.
constexpr const char* kEncoderVendor = "000010C4";
constexpr const char* kEncoderProduct = "000083CD";
constexpr const char* kRuleName = "70-norvik-encoder.rules";
// The group the udev rule gives the encoder's node to.
constexpr const char* kEncoderGroup = "plugdev";
constexpr std::uintmax_t kMaxRuleSize = std::uintmax_t{64} * 1024;
constexpr std::size_t kNameBufferSize = 16384;
constexpr int kMaxGroups = 256;
constexpr unsigned kPermissionBits = 07777;
constexpr const char* kSeeAccess = ": see " NORVIK_GUIDE("access.md");
// Where the norvik package puts the rule.
constexpr const char* kPackagedRuleFolder = "/usr/lib/udev/rules.d";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// KEY=value lines of a uevent file.
std::string ueventValue(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    // The "=" belongs to the comparison, so a longer key with the same beginning does not match.
    // The first match counts; a missing file or key gives an empty string.
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

bool isEncoder(const std::string& hidId) {
    const std::string id = upper(hidId);  // 0003:000010C4:000083CD
    const auto first = id.find(':');
    const auto second = id.find(':', first == std::string::npos ? 0 : first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    // In the example the colons are at 4 and 13, so the vendor is the 8 characters from 5 and the
    // product everything from 14. The bus number is not compared.
    return id.substr(first + 1, second - first - 1) == kEncoderVendor && id.substr(second + 1) == kEncoderProduct;
}

// The name of a user or group id in the system's database; the number when
// it has none.
template <typename Entry, typename Id>
std::string entryName(Id id, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name) {
    Entry entry{};
    Entry* found = nullptr;
    std::vector<char> buffer(kNameBufferSize);
    // A lookup can return 0 and still find nothing, hence the test of found. The name points into
    // the buffer and is copied into the returned string before the buffer goes. An entry too large
    // for the buffer also ends as a number.
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return entry.*name;
    return std::to_string(id);
}

std::string userName(uid_t uid) { return entryName<passwd, uid_t>(uid, ::getpwuid_r, &passwd::pw_name); }
std::string groupName(gid_t gid) { return entryName<group, gid_t>(gid, ::getgrgid_r, &group::gr_name); }

std::vector<std::string> groupNames(const gid_t* gids, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = groupName(gids[i]);
        // Keeps the order of the ids and drops repeated names.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string octalMode(mode_t mode) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode) & kPermissionBits);
    return text.data();
}

}  // namespace

namespace {

// On failure errno still holds the reason from stat, and fileState reads it, so no other call may
// come between. mayOpen is left to the caller.
bool statOf(const std::string& path, FileState& state) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    state.exists = true;
    state.owner = userName(info.st_uid);
    state.group = groupName(info.st_gid);
    state.mode = octalMode(info.st_mode);
    return true;
}

// The first directory on the way to `path` that this user may not enter.
std::optional<std::string> closedAncestor(const std::string& path) {
    const fs::path whole(path);
    fs::path prefix;
    for (auto part = whole.begin(); part != whole.end(); ++part) {
        prefix /= *part;
        // The last part is the file itself and is not tested. For /run/sim/enc the tests are /,
        // /run and /run/sim, and the first that fails is returned.
        if (std::next(part) == whole.end()) break;
        if (::access(prefix.c_str(), X_OK) != 0) return prefix.string();
    }
    return std::nullopt;
}

}  // namespace

FileState fileState(const std::string& path, int needs) {
    FileState state;
    state.path = path;
    if (statOf(path, state)) {
        state.mayOpen = ::access(path.c_str(), needs) == 0;
        return state;
    }
    // Hidden behind a directory this user may not enter: that directory is
    // what is in the way.
    if (errno == EACCES) {
        if (const auto closed = closedAncestor(path)) {
            state.path = *closed;
            // mayOpen stays false, so the state describes an existing but closed directory. If
            // /run/sim has mode 0700 and another owner, asking for /run/sim/enc reports /run/sim
            // with "0700".
            statOf(*closed, state);
        }
    }
    return state;
}

std::vector<HidNode> encoderNodes(const DoctorOptions& options) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(options.sysfsRoot, error)) entries.push_back(entry.path());
    // Directory order is not defined, and encoderNodeProblem reports the first closed node. Names
    // sort as text: hidraw10 comes before hidraw2.
    std::sort(entries.begin(), entries.end());
    std::vector<HidNode> nodes;
    for (const fs::path& entry : entries) {
        const fs::path uevent = entry / "device" / "uevent";
        if (!isEncoder(ueventValue(uevent, "HID_ID"))) continue;
        // The node has the same name in the device directory as its entry in sysfs.
        const std::string node = (fs::path(options.devRoot) / entry.filename()).string();
        nodes.push_back(HidNode{fileState(node, R_OK | W_OK), shownName(ueventValue(uevent, "HID_NAME"))});
    }
    return nodes;
}

std::optional<UdevRule> installedUdevRule(const DoctorOptions& options) {
    std::vector<std::string> places;
    // A configured path goes first, so it wins over the usual places.
    if (!options.udevRulePath.empty()) places.push_back(options.udevRulePath);
    for (const char* dir : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"})
        places.push_back(std::string(dir) + "/" + kRuleName);
    for (const std::string& place : places) {
        std::error_code error;
        // On an error file_size returns the largest possible value, so a file whose size cannot be
        // read is skipped as well.
        if (!fs::is_regular_file(place, error) || fs::file_size(place, error) > kMaxRuleSize) continue;
        std::ifstream in(place);
        std::ostringstream text;
        text << in.rdbuf();
        return UdevRule{place, text.str()};
    }
    return std::nullopt;
}

std::string udevRuleTarget() { return std::string("/etc/udev/rules.d/") + kRuleName; }

std::string udevRuleInstallRemedy() {
    return std::string("install the norvik package again, which puts the udev rule into ") + kPackagedRuleFolder +
           " (from the sources: sudo install -m 644 data/udev/" + kRuleName + " " + udevRuleTarget() +
           "), then sudo udevadm control --reload and sudo udevadm trigger --subsystem-match=hidraw (or plug the "
           "encoder in again)";
}

UserGroups userGroups() {
    UserGroups groups;
    groups.user = userName(::geteuid());
    std::array<gid_t, kMaxGroups> gids{};
    const int count = ::getgroups(kMaxGroups, gids.data());
    if (count >= 0) groups.current = groupNames(gids.data(), count);
    const std::string primary = groupName(::getegid());
    // POSIX leaves open whether getgroups includes the effective group, so it is added at the
    // front when absent. The current list therefore has at least one name even if getgroups fails.
    if (!contains(groups.current, primary)) groups.current.insert(groups.current.begin(), primary);

    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(kNameBufferSize);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        int listed = kMaxGroups;
        std::array<gid_t, kMaxGroups> configured{};
        // listed goes in as the capacity and comes out as the number of groups. entry.pw_name
        // points into buffer, which must live until this call is done.
        if (::getgrouplist(entry.pw_name, entry.pw_gid, configured.data(), &listed) >= 0)
            groups.configured = groupNames(configured.data(), listed);
    }
    return groups;
}

// Reading lists the names; the execute bit is needed to reach the entries themselves.
FileState directoryState(const std::string& path) { return fileState(path, R_OK | X_OK); }

VirtualEntry virtualEntry(const fs::directory_entry& entry) {
    std::error_code typeError;
    const bool socket = entry.is_socket(typeError);
    const char* type = socket ? "socket" : entry.is_directory(typeError) ? "directory" : "file";
    // Connecting to a socket on Linux takes write permission. Other entries are never connected
    // to, so for them only existence is tested.
    return VirtualEntry{entry.path().filename().string(), type, fileState(entry.path().string(), socket ? W_OK : F_OK),
                        ""};
}

std::string nodeRemedy(const FileState& node, const std::optional<UdevRule>& rule, const UserGroups& groups) {
    if (!rule) return udevRuleInstallRemedy();
    if (node.group != kEncoderGroup)
        return "the udev rule has not been applied to this node: run sudo udevadm trigger --subsystem-match=hidraw, "
               "or unplug and plug the encoder";
    if (contains(groups.configured, kEncoderGroup))
        return groups.user + " was added to the group " + kEncoderGroup +
               " after logging in: log out and in again";
    return "add " + groups.user + " to the group " + kEncoderGroup + " (sudo usermod -aG " + kEncoderGroup + " " +
           groups.user + "), then log out and in again";
}

std::string socketRemedy(const UserGroups& groups) {
    return "start the simulator as " + groups.user + ", or let " + groups.user +
           " write to its socket (a shared group, or chmod o+w)";
}

std::string directoryRemedy(const FileState& directory, const UserGroups& groups) {
    return "let " + groups.user + " read and enter " + directory.path +
           " (a shared group, or chmod o+rx), or set NORVIK_VIRTUAL_HID_DIR to a directory of " + groups.user +
           "'s";
}

const char* interfaceType() { return "socket"; }

// The state may be that of a closed directory further up, and then both the message and the remedy
// name that one.
Explanation closedDirectory(const FileState& directory, const UserGroups& groups) {
    return Explanation{deniedText(directory) + kSeeAccess, directoryRemedy(directory, groups)};
}

Explanation closedInterface(const VirtualDirectory&, const VirtualEntry& entry, const UserGroups& groups) {
    return Explanation{deniedText(entry.file) + kSeeAccess, socketRemedy(groups)};
}

std::optional<Explanation> encoderNodeProblem(const DoctorOptions& options) {
    // The rule and the groups are looked up only once a closed node is found. No encoder node at
    // all also ends in nullopt, so the caller's own message stands.
    for (const HidNode& node : encoderNodes(options))
        if (node.node.exists && !node.node.mayOpen)
            return Explanation{deniedText(node.node) + kSeeAccess,
                               nodeRemedy(node.node, installedUdevRule(options), userGroups())};
    return std::nullopt;
}

}  // namespace norvik::desk::look

