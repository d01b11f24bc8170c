// What a support person needs when no encoder is found: whether the library
// finds one, what the system shows about the way to it (doctor_posix.cpp,
// doctor_windows.cpp), the virtual HID directory, where the card-login code
// comes from (never its value) and the library. Each finding says what to do
// about it; the plain report and the JSON fields say the same. The outcome
// says whether wristband jobs can work for this user: done only with an
// encoder found and a card-login code this user's programs can read.
#include <algorithm>
#include <string>

#include "norvik/desk/doctor.h"

#include "NorvikReader.h"
#include "doctor_platform.h"
#include "norvik/desk/login_code_report.h"
#include "norvik/desk/login_code_source.h"
#include "norvik/desk/results.h"
#include "system_look.h"

namespace norvik::desk {
namespace {

constexpr const char* kRemedyLead = "  what to do: ";
constexpr const char* kDoctorName = "norvik doctor";
constexpr const char* kFindingsRemedy = "the findings above say what is in the way and what to do";

// The library's remedies send the user to the doctor: inside the doctor
// that part is left out, its findings are what it points at.
std::string withinDoctor(const std::string& remedy) {
    std::string kept;
    for (std::size_t start = 0; start <= remedy.size();) {
        const std::size_t end = std::min(remedy.find("; ", start), remedy.size());
        const std::string part = remedy.substr(start, end - start);
        if (!part.empty() && part.find(kDoctorName) == std::string::npos) kept += (kept.empty() ? "" : "; ") + part;
        start = end + 2;
    }
    return kept.empty() && !remedy.empty() ? kFindingsRemedy : kept;
}

// Wristband jobs cannot work without a code this user's programs can read,
// even with the encoder found: the outcome of a job without one (link).
void judgeLoginCode(Json& out, const LoginCodeSource& login) {
    if (login.state == "valid" || !out["ok"].get<bool>()) return;
    out["ok"] = false;
    out["outcome"] = outcomeName(Outcome::Link);
    out["message"] = "the encoder was found, but no card-login code is configured for this user (" +
                     (login.problem.empty() ? loginCodePlaces() : login.problem) +
                     "): every wristband job fails at the card login";
    out["remedy"] = login.remedy;
}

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

std::vector<Finding> virtualFindings(const std::optional<look::VirtualDirectory>& dir, const look::UserGroups& groups) {
    if (!dir) return {{"virtual-hid-dir", "not-set", "NORVIK_VIRTUAL_HID_DIR not set: the USB encoder is used", "", {}}};
    const look::FileState& directory = dir->directory;
    const std::string head = "virtual HID directory " + dir->path + ": ";
    if (!directory.exists) return {{"virtual-hid-dir", "missing", head + "does not exist", look::missingDirectoryRemedy(), {}}};
    if (!dir->listed || !directory.mayOpen) return {closedDirectoryFinding(head, *dir, groups)};
    if (dir->entries.empty()) return {{"virtual-hid-dir", "empty", head + "empty", look::simulatorRemedy(dir->path), {}}};

    const std::string interfaceType = look::interfaceType();
    std::string names;
    bool interfaces = false;
    for (const look::VirtualEntry& entry : dir->entries) {
        names += " " + look::shownName(entry.name) + "(" + entry.type + ")";
        interfaces = interfaces || entry.type == interfaceType;
    }
    std::vector<Finding> findings{{"virtual-hid-dir", "listed", head + names.substr(1),
                                   interfaces ? "" : look::simulatorRemedy(dir->path), {}}};
    for (const look::VirtualEntry& entry : dir->entries)
        if (entry.type == interfaceType && !entry.file.mayOpen) findings.push_back(closedInterfaceFinding(*dir, entry, groups));
    return findings;
}

Json virtualFields(const std::optional<look::VirtualDirectory>& dir, const std::string& state) {
    if (!dir) return nullptr;
    const std::string interfaceType = look::interfaceType();
    Json entries = Json::array();
    for (const look::VirtualEntry& entry : dir->entries) {
        Json item{{"name", entry.name}, {"type", entry.type}};
        if (entry.type == interfaceType) item["may_open"] = entry.file.mayOpen;
        if (!entry.pipe.empty()) item["pipe"] = entry.pipe;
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

Finding libraryFinding(const Json& library) {
    if (library.is_null()) return {"library", "unknown", "library: unknown", "", {}};
    return {"library", "found",
            "library: " + library["path"].get<std::string>() + ", version " + library["version"].get<std::string>(),
            "", {}};
}

void append(std::vector<Finding>& findings, const std::vector<Finding>& more) {
    findings.insert(findings.end(), more.begin(), more.end());
}

}  // namespace

Json doctor(const DoctorOptions& options) {
    static const Job doctorJob{"doctor", Reach::CommandLine, "", {}, nullptr};
    Json out = resultFor(doctorJob, SetRTC(0));  // connects only, sends nothing
    const bool found = out["ok"].get<bool>();
    if (!found) out["outcome"] = outcomeName(Outcome::NoEncoder);
    if (found) out["message"] = "the encoder was found";

    const std::optional<look::VirtualDirectory> virtualDir = look::virtualDirectory();
    const DoctorLook seen{found, virtualDir.has_value(), look::userGroups()};
    const LoginCodeSource login = loginCodeSource();
    const Json loginReport = loginCodeReport();
    const Json library = libraryFile();
    out["remedy"] = withinDoctor(out["remedy"].get<std::string>());

    std::vector<Finding> findings{{"encoder", found ? "found" : "not-found",
                                   found ? "encoder found by the library"
                                         : "encoder NOT found by the library: " + out["message"].get<std::string>(),
                                   out["remedy"].get<std::string>(), {}}};
    append(findings, deviceFindings(options, seen, out));
    const std::vector<Finding> virtualLines = virtualFindings(virtualDir, seen.groups);
    append(findings, virtualLines);
    append(findings, loginFindings(loginReport));
    findings.push_back(libraryFinding(library));

    Json lines = Json::array();
    Json findingObjects = Json::array();
    for (const Finding& finding : findings) {
        addLines(lines, finding);
        findingObjects.push_back(findingObject(finding));
    }
    judgeLoginCode(out, login);
    out["encoder_found"] = found;
    out["virtual_hid_dir"] = virtualFields(virtualDir, virtualLines.front().state);
    out["login_code"] = login.state;
    out["login_code_source"] = login.where;
    out["login_code_setting"] = loginReport;
    out["library"] = library;
    out["findings"] = findingObjects;
    out["report"] = lines;
    makeValidUtf8(out);
    return out;
}

}  // namespace norvik::desk
