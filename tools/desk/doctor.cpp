// What a support person needs when no encoder is found: the matching HID
// devices and whether this user may open them, the udev rule, the user's
// groups, the virtual HID directory, where the card-login code comes from
// (never its value) and the library. Each finding says what to do about it; the plain
// report and the JSON fields say the same.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "NorvikReader.h"
#include "desk.h"
#include "login_code_report.h"
#include "system_look.h"

namespace norvik::desk {
namespace {

namespace fs = std::filesystem;

// Two blanks set the remedy under its finding, in line with the detail lines.
constexpr const char* kRemedyLead = "  what to do: ";

// One finding: what was seen and what to do about it ("" when nothing).
struct Finding {
    std::string subject;  // "encoder", "hid-device", "udev-rule", "user", "virtual-hid-dir", "login-code", "library"
    std::string state;    // a word per subject: "found", "denied", "missing", "unreadable", "empty", ...
    std::string text;
    std::string remedy;
    std::vector<std::string> details;  // lines shown under the text (the rule's lines)
};

// Leaves out `details`: ruleFinding() alone fills them, and the rule's text is already in the
// "udev_rule" field.
Json findingObject(const Finding& finding) {
    return Json{{"subject", finding.subject}, {"state", finding.state}, {"text", finding.text}, {"remedy", finding.remedy}};
}

// Appends one array element per output line: the text, its details, then the remedy if there is
// one.
void addLines(Json& lines, const Finding& finding) {
    lines.push_back(finding.text);
    for (const std::string& detail : finding.details) lines.push_back("  " + detail);
    if (!finding.remedy.empty()) lines.push_back(kRemedyLead + finding.remedy);
}

std::string joined(const std::vector<std::string>& words, const char* separator = " ") {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// Reads like "owner root, group root, mode 0600", for use inside the brackets of a sentence.
std::string ownership(const look::FileState& file) {
    return "owner " + file.owner + ", group " + file.group + ", mode " + file.mode;
}

// A separate object so that callers can merge it into their own with update() when the file
// exists.
Json fileFields(const look::FileState& file) {
    return Json{{"owner", file.owner}, {"group", file.group}, {"mode", file.mode}};
}

// The order of the tests matters: a missing node has no owner or mode to show, so it is settled
// first, and what is left after the may-open test is a refusal of access. That last case names the
// user and whether the rule is installed, since its remedy depends on the rule and the user's
// groups.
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
    // A missing rule is reported in either mode, but it gets a remedy only when the USB encoder is
    // in use. Root is told that the rule matters for other users, because root's own access does
    // not depend on it.
    if (!rule)
        return {"udev-rule", "missing", "udev rule not installed (" + look::udevRuleTarget() + ")",
                usbUsed ? std::string(::geteuid() == 0 ? "for users other than root: " : "") +
                              "install data/udev/70-norvik-encoder.rules into /etc/udev/rules.d, then sudo udevadm "
                              "control --reload and sudo udevadm trigger --subsystem-match=hidraw (or plug the "
                              "encoder in again)"
                        : "",
                {}};
    Finding finding{"udev-rule", "installed", "udev rule installed: " + rule->path, "", {}};
    std::istringstream text(rule->text);
    std::string line;
    // Blank lines of the rule are dropped. With `showText` false the loop ends at once and the
    // finding stays a single line.
    while (showText && std::getline(text, line))
        if (line.find_first_not_of(" \t") != std::string::npos) finding.details.push_back(line);
    return finding;
}

// Compares the groups this session runs with against those configured for the user. Group changes
// reach a process at login, so with staff in the session and staff and plugdev configured, the
// text adds "from the next login also: plugdev". Without that hint, a user just added to a group
// would seem to have it already.
Finding userFinding(const look::UserGroups& groups) {
    std::vector<std::string> later;
    for (const std::string& name : groups.configured)
        if (std::find(groups.session.begin(), groups.session.end(), name) == groups.session.end()) later.push_back(name);
    std::string text = "user " + groups.user + ", groups: " + joined(groups.session);
    if (!later.empty()) text += " (from the next login also: " + joined(later) + ")";
    return {"user", "info", text, "", {}};
}

// Returns at least one finding, and the first one describes the directory itself: doctor() takes
// that one's state for the JSON field. Findings about single sockets therefore have to come after
// it.
std::vector<Finding> virtualFindings(const std::optional<look::VirtualDirectory>& dir, const look::UserGroups& groups) {
    if (!dir) return {{"virtual-hid-dir", "not-set", "NORVIK_VIRTUAL_HID_DIR not set: the USB encoder is used", "", {}}};
    const look::FileState& directory = dir->directory;
    const std::string head = "virtual HID directory " + dir->path + ": ";
    if (!directory.exists) return {{"virtual-hid-dir", "missing", head + "does not exist", look::missingDirectoryRemedy(), {}}};
    // The closed directory may be one on the way to the configured path. The head names the
    // configured path, while directory.path names the one whose owner and mode are shown.
    if (!dir->listed || !directory.mayOpen)
        return {{"virtual-hid-dir", "unreadable",
                 head + "this user (" + groups.user + ") may NOT read it: " + directory.path + " has " +
                     ownership(directory),
                 look::directoryRemedy(directory, groups), {}}};
    // Returning here also guarantees that `names` below is not empty when its first character is
    // cut off.
    if (dir->entries.empty()) return {{"virtual-hid-dir", "empty", head + "empty", look::simulatorRemedy(dir->path), {}}};

    std::string names;
    bool sockets = false;
    for (const look::VirtualEntry& entry : dir->entries) {
        // Every entry adds a leading blank, so two sockets a and b give " a(socket) b(socket)";
        // substr(1) below removes the first blank.
        names += " " + look::shownName(entry.name) + "(" + entry.type + ")";
        sockets = sockets || entry.type == "socket";
    }
    // A directory with entries but no socket still counts as "listed", but it gets the same remedy
    // as an empty one, because there is nothing in it to connect to.
    std::vector<Finding> findings{{"virtual-hid-dir", "listed", head + names.substr(1),
                                   sockets ? "" : look::simulatorRemedy(dir->path), {}}};
    for (const look::VirtualEntry& entry : dir->entries)
        if (entry.type == "socket" && !entry.file.mayOpen)
            findings.push_back({"virtual-hid-socket", "denied",
                                "socket " + look::shownName(entry.file.path) + ": this user (" + groups.user + ") may NOT connect (" +
                                    ownership(entry.file) + ")",
                                look::socketRemedy(groups), {}});
    return findings;
}

// Null when no directory is set. `state` comes from the first of virtualFindings(), so the fields
// and the report agree on what was seen.
Json virtualFields(const std::optional<look::VirtualDirectory>& dir, const std::string& state) {
    if (!dir) return nullptr;
    Json entries = Json::array();
    for (const look::VirtualEntry& entry : dir->entries) {
        Json item{{"name", entry.name}, {"type", entry.type}};
        // The key is present for sockets alone; a reader of the JSON must not expect it on other
        // entries.
        if (entry.type == "socket") item["may_open"] = entry.file.mayOpen;
        entries.push_back(item);
    }
    Json fields{{"path", dir->path}, {"exists", state != "missing"},
                {"readable", dir->listed && dir->directory.mayOpen}, {"state", state}, {"entries", entries}};
    // Its own owner and mode; not those of a directory on the way that is closed.
    if (dir->directory.exists && dir->directory.path == dir->path) fields.update(fileFields(dir->directory));
    return fields;
}

// Where the card-login code comes from, and each place that gives none or
// that every user may read, with what to do (never the code).
std::vector<Finding> loginFindings(const Json& report) {
    std::vector<Finding> findings;
    const bool configured = report["configured"].get<bool>();
    if (configured)
        findings.push_back({"login-code", "valid", "card-login code: set, in " + report["where"].get<std::string>(), "", {}});
    // With neither a code nor a problem, the places to look are named. If there are problems, the
    // loop below reports them instead.
    if (!configured && report["problems"].empty())
        findings.push_back({"login-code", "not-set",
                            "card-login code: not set (" + loginCodePlaces() + "; a site's own build may carry one)",
                            setLoginCodeRemedy(), {}});
    for (const Json& problem : report["problems"]) {
        // Without a code, the first problem is "invalid" and any after it are "warning", because
        // `findings` is no longer empty by then. With a code set, the "valid" finding is already
        // in the list, so every problem is a warning: two problems give invalid, warning in the
        // first case and warning, warning in the second.
        const char* state = !configured && findings.empty() ? "invalid" : "warning";
        findings.push_back({"login-code", state, "card-login code: " + problem["text"].get<std::string>(),
                            problem["remedy"].get<std::string>(), {}});
    }
    return findings;
}

// The library file that serves the exports, and its version from the file
// name the link resolves to (libNorvikReader.so.1.0.0).
Json libraryFile() {
    Dl_info info{};
    // The address of an export leads to the file that was really loaded, whatever the search path
    // says. dladdr() returns 0 when it finds no match; the null result then shows as "library:
    // unknown".
    if (::dladdr(reinterpret_cast<void*>(&ReadRFID), &info) == 0 || info.dli_fname == nullptr) return nullptr;  // NOLINT
    std::error_code error;
    // Follows symbolic links, since the full version stands in the name of the final file. The
    // error_code overload does not throw; on an error the path as loaded is used instead.
    const fs::path real = fs::canonical(info.dli_fname, error);
    const std::string name = (error ? fs::path(info.dli_fname) : real).filename().string();
    const auto at = name.find(".so.");
    // Skips the four characters of ".so.", leaving "1.0.0" of libNorvikReader.so.1.0.0. A name
    // without that part gives "unknown".
    return Json{{"path", error ? std::string(info.dli_fname) : real.string()},
                {"version", at == std::string::npos ? std::string("unknown") : name.substr(at + 4)}};
}

Finding libraryFinding(const Json& library) {
    if (library.is_null()) return {"library", "unknown", "library: unknown", "", {}};
    return {"library", "found",
            "library: " + library["path"].get<std::string>() + ", version " + library["version"].get<std::string>(),
            "", {}};
}

// Gives an empty array when no device matched. Owner, group and mode are added only for a node
// that exists, so "exists" tells whether to look for them.
Json deviceFields(const std::vector<look::HidNode>& devices) {
    Json fields = Json::array();
    for (const look::HidNode& device : devices) {
        Json item{{"node", device.node.path},
                  {"name", device.name},
                  {"exists", device.node.exists},
                  {"may_open", device.node.mayOpen}};
        if (device.node.exists) item.update(fileFields(device.node));
        fields.push_back(item);
    }
    return fields;
}

}  // namespace

Json doctor(const DoctorOptions& options) {
    static const Job doctorJob{"doctor", "", {}, nullptr, Family::Encoder};
    // resultFor() takes the cause of the last export called on this thread, so no other library
    // call may come between SetRTC() and it.
    Json out = resultFor(doctorJob, SetRTC(0));  // connects only, sends nothing
    const bool found = out["ok"].get<bool>();
    // Whatever the failure was, the outcome becomes "no-encoder"; the result code, message and
    // remedy still tell the actual cause.
    if (!found) out["outcome"] = outcomeName(Outcome::NoEncoder);
    if (found) out["message"] = "the encoder was found";

    // The system is looked at once, and both the findings and the JSON fields below are built from
    // these values. Looking again for the fields could make the two disagree if a device were
    // plugged in meanwhile.
    const std::vector<look::HidNode> devices = look::encoderNodes(options);
    const std::optional<look::UdevRule> rule = look::installedUdevRule(options);
    const look::UserGroups groups = look::userGroups();
    const std::optional<look::VirtualDirectory> virtualDir = look::virtualDirectory();
    const LoginCodeSource login = loginCodeSource();
    const Json loginReport = loginCodeReport();
    const Json library = libraryFile();

    std::vector<Finding> findings{{"encoder", found ? "found" : "not-found",
                                   found ? "encoder found by the library"
                                         : "encoder NOT found by the library: " + out["message"].get<std::string>(),
                                   out["remedy"].get<std::string>(), {}}};
    // The absence of a USB device is always noted, but the advice to plug one in is left out when
    // the library found an encoder or a virtual directory is set.
    if (devices.empty())
        findings.push_back({"hid-device", "none", "no USB encoder (10c4:83cd) among the hidraw devices",
                            found || virtualDir ? "" : "plug the encoder in (USB); lsusb shows it as 10c4:83cd", {}});
    for (const look::HidNode& device : devices) findings.push_back(deviceFinding(device, rule, groups));
    // The rule's lines are worth showing when a device is listed that this user may not open; with
    // no devices this is false.
    const bool someClosed =
        std::any_of(devices.begin(), devices.end(), [](const look::HidNode& d) { return !d.node.mayOpen; });
    findings.push_back(ruleFinding(rule, someClosed, !virtualDir));
    findings.push_back(userFinding(groups));
    // Kept in a vector of its own because the state of its first finding is needed again for
    // "virtual_hid_dir".
    const std::vector<Finding> virtualLines = virtualFindings(virtualDir, groups);
    findings.insert(findings.end(), virtualLines.begin(), virtualLines.end());
    const std::vector<Finding> loginLines = loginFindings(loginReport);
    findings.insert(findings.end(), loginLines.begin(), loginLines.end());
    findings.push_back(libraryFinding(library));

    // One loop fills both the printable lines and the finding objects, which keeps them in the
    // same order and wording.
    Json lines = Json::array();
    Json findingObjects = Json::array();
    for (const Finding& finding : findings) {
        addLines(lines, finding);
        findingObjects.push_back(findingObject(finding));
    }
    out["encoder_found"] = found;
    out["hid_devices"] = deviceFields(devices);
    // Without a rule, "path" is the place where it would be installed, not a file that was found.
    out["udev_rule"] = rule ? Json{{"installed", true}, {"path", rule->path}, {"text", rule->text}}
                            : Json{{"installed", false}, {"path", look::udevRuleTarget()}};
    out["user"] = Json{{"name", groups.user}, {"groups", groups.session}, {"groups_next_login", groups.configured}};
    out["virtual_hid_dir"] = virtualFields(virtualDir, virtualLines.front().state);
    out["login_code"] = login.state;
    out["login_code_source"] = login.where;
    out["login_code_setting"] = loginReport;
    out["library"] = library;
    out["findings"] = findingObjects;
    out["report"] = lines;
    // Comes last so that it covers every text added above; names and paths from the system may
    // hold bytes that are not UTF-8, and the JSON library throws when it serialises those.
    makeValidUtf8(out);
    return out;
}

}  // namespace norvik::desk
