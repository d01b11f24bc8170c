// What every system shares of the look at the way to the encoder: names
// shown safely, the texts of what is in the way, and the order in which a
// failure to connect is explained.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "norvik/desk/shown_text.h"
#include "system_look.h"

namespace norvik::desk::look {

std::string shownName(std::string name) { return shownText(name); }

std::string deniedText(const FileState& file) {
    return "permission denied on " + shownName(file.path) + " (owner " + file.owner + ", mode " + file.mode + ")";
}

std::string missingDirectoryRemedy() {
    return "start the simulator on that directory, or unset NORVIK_VIRTUAL_HID_DIR to use the USB encoder";
}

std::string simulatorRemedy(const std::string& directory) {
    return "start the simulator on it (norvik-encoder-sim --dir " + directory +
           "), or unset NORVIK_VIRTUAL_HID_DIR to use the USB encoder";
}

std::optional<VirtualDirectory> virtualDirectory() {
    const char* dir = std::getenv("NORVIK_VIRTUAL_HID_DIR");
    // An empty value counts as unset, so the USB encoder is used.
    if (dir == nullptr || *dir == '\0') return std::nullopt;
    VirtualDirectory found;
    found.path = dir;
    found.directory = directoryState(dir);
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    // With the error code, a directory that cannot be opened gives no entries instead of an
    // exception; listed keeps that apart from an empty directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) entries.push_back(entry);
    found.listed = found.directory.exists && !error;
    // The library walks the entries in plain byte order of their names.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const auto& entry : entries) found.entries.push_back(virtualEntry(entry));
    return found;
}

std::optional<Explanation> virtualDirectoryProblem(const VirtualDirectory& dir) {
    const FileState& directory = dir.directory;
    if (!directory.exists)
        return Explanation{"the virtual HID directory " + shownName(dir.path) + " does not exist (NORVIK_VIRTUAL_HID_DIR)",
                           missingDirectoryRemedy()};
    // Tested before the entries, since a closed directory shows none and would be reported as
    // having no encoder.
    if (!directory.mayOpen) return closedDirectory(directory, userGroups());
    const std::string type = interfaceType();
    bool interfaces = false;
    for (const VirtualEntry& entry : dir.entries) {
        // The first closed interface in name order is reported even if a later one is open: with a
        // closed "a" and an open "b", it is "a".
        if (entry.type == type && !entry.file.mayOpen) return closedInterface(dir, entry, userGroups());
        interfaces = interfaces || entry.type == type;
    }
    if (!interfaces)
        return Explanation{"no encoder " + type + " in the virtual HID directory " + shownName(dir.path) +
                               " (NORVIK_VIRTUAL_HID_DIR)",
                           simulatorRemedy(dir.path)};
    return std::nullopt;
}

}  // namespace norvik::desk::look

namespace norvik::desk {

std::optional<Explanation> encoderAccessProblem(const DoctorOptions& options) {
    // The directory's verdict is final, even when it finds no problem: the USB nodes are not
    // looked at then.
    if (const auto dir = look::virtualDirectory()) return look::virtualDirectoryProblem(*dir);
    return look::encoderNodeProblem(options);
}

}  // namespace norvik::desk
