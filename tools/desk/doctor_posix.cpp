// The doctor's findings that only Linux has: the hidraw devices that are
// the encoder and whether this user may open them, the udev rule, the
// user's groups, and the library file by the name the link resolves to.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "NorvikReader.h"
#include "doctor_platform.h"

namespace norvik::desk {
namespace {

namespace fs = std::filesystem;

// The separator goes in only once the text has something in it, so {"a", "b"} gives "a b" and an
// empty list gives "".
std::string joined(const std::vector<std::string>& words, const char* separator = " ") {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

std::string ownership(const look::FileState& file) {
    return "owner " + file.owner + ", group " + file.group + ", mode " + file.mode;
}

// The order of the checks matters: a node that does not exist is reported first, because the two
// later texts quote its owner, group and mode.
Finding deviceFinding(const look::HidNode& device, const std::optional<look::UdevRule>& rule,
                      const look::UserGroups& groups) {
    const std::string head = "encoder " + device.node.path + " (" + device.name + "): ";
    if (!device.node.exists)
        return {"hid-device", "no-node", head + "no device node",
                "unplug and plug the encoder, or run sudo udevadm trigger --subsystem-match=hidraw", {}};
    if (device.node.mayOpen)
        return {"hid-device", "may-open", head + "this user may open it (" + ownership(device.node) + ")", "", {}};
    return {"hid-device", "denied",
            head + "this user (" + groups.user + ") may NOT open it (" + ownership(device.node) + "; udev rule " +
                (rule ? "installed" : "not installed") + ")",
            look::nodeRemedy(device.node, rule, groups), {}};
}

// `usbUsed`: the library looks for the USB encoder (no virtual HID directory).
Finding ruleFinding(const std::optional<look::UdevRule>& rule, bool showText, bool usbUsed) {
    // Without the rule the remedy depends on who asks: it is empty when a virtual HID directory
    // replaces the USB encoder, and for root it is addressed to the other users, as root does not
    // need the rule to open a node.
    if (!rule)
        return {"udev-rule", "missing", "udev rule not installed (" + look::udevRuleTarget() + ")",
                usbUsed ? std::string(::geteuid() == 0 ? "for users other than root: " : "") +
                              look::udevRuleInstallRemedy()
                        : "",
                {}};
    Finding finding{"udev-rule", "installed", "udev rule installed: " + rule->path, "", {}};
    std::istringstream text(rule->text);
    std::string line;
    // showText is tested first, so no line is read unless the rule's text is wanted. Lines of only
    // blanks and tabs are dropped; the rest become details, which addLines() indents under the
    // finding.
    while (showText && std::getline(text, line))
        if (line.find_first_not_of(" \t") != std::string::npos) finding.details.push_back(line);
    return finding;
}

Finding userFinding(const look::UserGroups& groups) {
    std::vector<std::string> later;
    // A running session keeps the groups it got at login, so a group that is configured but not
    // current takes effect later. With current {desk} and configured {desk, plugdev} the text ends
    // "groups: desk (from the next login also: plugdev)".
    for (const std::string& name : groups.configured)
        if (std::find(groups.current.begin(), groups.current.end(), name) == groups.current.end()) later.push_back(name);
    std::string text = "user " + groups.user + ", groups: " + joined(groups.current);
    if (!later.empty()) text += " (from the next login also: " + joined(later) + ")";
    return {"user", "info", text, "", {}};
}

Json deviceFields(const std::vector<look::HidNode>& devices) {
    Json fields = Json::array();
    for (const look::HidNode& device : devices) {
        Json item{{"node", device.node.path},
                  {"name", device.name},
                  {"exists", device.node.exists},
                  {"may_open", device.node.mayOpen}};
        // Owner, group and mode are added only for an existing node, so readers of the JSON must
        // expect these keys to be absent.
        if (device.node.exists) item.update(fileFields(device.node));
        fields.push_back(item);
    }
    return fields;
}

}  // namespace

std::vector<Finding> deviceFindings(const DoctorOptions& options, const DoctorLook& seen, Json& out) {
    const std::vector<look::HidNode> devices = look::encoderNodes(options);
    const std::optional<look::UdevRule> rule = look::installedUdevRule(options);
    const look::UserGroups& groups = seen.groups;

    std::vector<Finding> findings;
    // An empty list needs no remedy when the library found an encoder anyway or a virtual HID
    // directory is set.
    if (devices.empty())
        findings.push_back({"hid-device", "none", "no USB encoder (10c4:83cd) among the hidraw devices",
                            seen.encoderFound || seen.virtualSet ? "" : "plug the encoder in (USB); lsusb shows it as 10c4:83cd",
                            {}});
    for (const look::HidNode& device : devices) findings.push_back(deviceFinding(device, rule, groups));
    // False for an empty list, so the rule's lines are shown only when a listed device cannot be
    // opened.
    const bool someClosed =
        std::any_of(devices.begin(), devices.end(), [](const look::HidNode& d) { return !d.node.mayOpen; });
    findings.push_back(ruleFinding(rule, someClosed, !seen.virtualSet));
    findings.push_back(userFinding(groups));

    out["hid_devices"] = deviceFields(devices);
    // "path" is the rule's own file when installed, otherwise the place where it would go; "text"
    // exists only in the first case.
    out["udev_rule"] = rule ? Json{{"installed", true}, {"path", rule->path}, {"text", rule->text}}
                            : Json{{"installed", false}, {"path", look::udevRuleTarget()}};
    // "groups_next_login" is the whole configured list, not just the difference that userFinding()
    // prints.
    out["user"] = Json{{"name", groups.user}, {"groups", groups.current}, {"groups_next_login", groups.configured}};
    return findings;
}

// The path quoted after the head can differ from the one in it: dir.directory may be a closed
// directory on the way to the virtual one, and the remedy has to be for that one.
Finding closedDirectoryFinding(const std::string& head, const look::VirtualDirectory& dir,
                               const look::UserGroups& groups) {
    return {"virtual-hid-dir", "unreadable",
            head + "this user (" + groups.user + ") may NOT read it: " + dir.directory.path + " has " +
                ownership(dir.directory),
            look::directoryRemedy(dir.directory, groups), {}};
}

Finding closedInterfaceFinding(const look::VirtualDirectory&, const look::VirtualEntry& entry,
                               const look::UserGroups& groups) {
    return {"virtual-hid-socket", "denied",
            "socket " + look::shownName(entry.file.path) + ": this user (" + groups.user + ") may NOT connect (" +
                ownership(entry.file) + ")",
            look::socketRemedy(groups), {}};
}

// The keys are merged into a larger object with update(), so they would overwrite keys of the same
// name there.
Json fileFields(const look::FileState& file) {
    return Json{{"owner", file.owner}, {"group", file.group}, {"mode", file.mode}};
}

// The library file that serves the exports, and its version from the file
// name the link resolves to (libNorvikReader.so.1.0.0).
Json libraryFile() {
    Dl_info info{};
    // Looks up which loaded file contains the address of ReadRFID, so the answer is the library
    // really in use, not one found by a search. Null makes the report say "library: unknown".
    if (::dladdr(reinterpret_cast<void*>(&ReadRFID), &info) == 0 || info.dli_fname == nullptr) return nullptr;  // NOLINT
    std::error_code error;
    // With an error code canonical() does not throw; on failure the path as loaded serves for both
    // name and path.
    const fs::path real = fs::canonical(info.dli_fname, error);
    const std::string name = (error ? fs::path(info.dli_fname) : real).filename().string();
    // In "libNorvikReader.so.1.0.0" the match is at 15, and skipping its four characters leaves
    // "1.0.0". A name ending in plain ".so" has no match and gives "unknown".
    const auto at = name.find(".so.");
    return Json{{"path", error ? std::string(info.dli_fname) : real.string()},
                {"version", at == std::string::npos ? std::string("unknown") : name.substr(at + 4)}};
}

}  // namespace norvik::desk
