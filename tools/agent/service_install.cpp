#include "service_install.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_config.h"
#include "agent_processes.h"
#include "outcome/guides.h"
#include "server.h"
#include "service_texts.h"
#include "version.h"

namespace norvik::agent {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr const char* kUnitName = "norvik-agent.service";
constexpr const char* kEntryName = "norvik-agent.desktop";
// The user's drop-in that starts the unit with the options of "enable".
constexpr const char* kDropInName = "norvik-agent.service.d/enable-options.conf";
// Where systemd-logind marks the users whose manager starts at boot.
constexpr const char* kLingerFolder = "/var/lib/systemd/linger";
// The guide that tells how to run the agent at boot, as installed.
constexpr const char* kBootGuide = "the section \"Starting at boot\" of " NORVIK_GUIDE("agent.md");
// The system unit for a dedicated user, installed beside the autostart entry.
constexpr const char* kInstalledSystemUnit = "share/norvik-agent/norvik-agent@.service";
// Beside the program: PREFIX/bin/norvik-agent.
constexpr const char* kInstalledUnit = "lib/systemd/user/norvik-agent.service";
constexpr const char* kInstalledEntry = "share/norvik-agent/norvik-agent.desktop";
// The folders the user's systemd manager finds units in by name.
constexpr const char* kUnitSearchFolders[] = {"/usr/lib/systemd/user", "/lib/systemd/user",
                                              "/usr/local/lib/systemd/user", "/etc/systemd/user"};

void say(const std::string& text) { std::cout << kAgentName << ": " << text << std::endl; }
// Gives back kFailed so that a caller can print and leave in one statement; disableService()
// ignores the value because it has to carry on.
int failure(const std::string& text) {
    std::cerr << kAgentName << ": " << text << std::endl;
    return kFailed;
}

// The kernel's link gives the absolute path of the executable whatever argv[0] or the working
// directory is. installed() strips two levels from it: /usr/bin/norvik-agent gives /usr, and so
// /usr/lib/systemd/user/norvik-agent.service.
fs::path programPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

// A file installed with the program, found from the program's own prefix.
fs::path installed(const char* relative) { return programPath().parent_path().parent_path() / relative; }

// For messages only. An account without a passwd entry, as in some containers, is shown by its
// numeric id.
std::string userName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

// A relative value in the variable counts as unset, as the XDG rules ask. Without a usable HOME
// the result is relative to the working directory.
fs::path homeFolder(const char* variable, const char* underHome) {
    if (const char* set = std::getenv(variable); set != nullptr && *set == '/') return set;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && *home != '\0' ? home : ".") / underHome;
}

fs::path autostartEntry() { return defaultConfigDirectory().parent_path() / "autostart" / kEntryName; }
fs::path unitDropIn() { return defaultConfigDirectory().parent_path() / "systemd" / "user" / kDropInName; }
fs::path logFile() { return homeFolder("XDG_STATE_HOME", ".local/state") / kAgentName / "agent.log"; }

bool managerSocketIn(const fs::path& runtime) {
    std::error_code error;
    return fs::is_socket(runtime / "systemd" / "private", error);
}

// The user's systemd manager listens on its private socket. A shell that
// sudo -u or su started, with no login of its own, has no XDG_RUNTIME_DIR: the
// manager of a lingering user is found at its usual place then, and
// systemctl is told where.
bool userManagerRuns() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return *runtime == '/' && managerSocketIn(runtime);
    const fs::path usual = fs::path("/run/user") / std::to_string(::geteuid());
    if (!managerSocketIn(usual)) return false;
    ::setenv("XDG_RUNTIME_DIR", usual.c_str(), 1);
    return true;
}

bool lingers() {
    std::error_code error;
    return fs::exists(fs::path(kLingerFolder) / userName(), error);
}

std::uint16_t servedPort(const ServiceOptions& options) { return options.port.value_or(kDefaultPort); }

// The program and the words it serves with.
std::vector<std::string> commandWords(const fs::path& program, const ServiceOptions& options) {
    std::vector<std::string> words{program.string()};
    const std::vector<std::string> serve = serveWords(options);
    words.insert(words.end(), serve.begin(), serve.end());
    return words;
}

int systemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"systemctl", "--user"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(words);
}

// The unit by name where the manager finds it, else by its path (which
// links it into the user's unit folder).
std::string unitArgument(const fs::path& unit) {
    // The comparison is by path text. A program in /usr/bin has its unit in /usr/lib/systemd/user,
    // which matches, so the bare name is used; one under /opt/norvik matches no folder and passes
    // the full path.
    for (const char* folder : kUnitSearchFolders)
        if (unit.parent_path() == folder) return kUnitName;
    return unit.string();
}

// Written beside the old file and renamed over it, its folder made first.
bool writeFile(const fs::path& target, const std::string& text, std::string& error) {
    std::error_code made;
    fs::create_directories(target.parent_path(), made);
    return replaceFile(target, text, error);
}

// Waits until the unit's agent answers on its port while the unit stays
// active (an agent that finds the port taken ends at once, status 3).
bool waitForUnit(std::uint16_t port) {
    for (const auto deadline = Clock::now() + kStartWait; Clock::now() < deadline; std::this_thread::sleep_for(kPollStep)) {
        if (systemctl({"is-active", "--quiet", kUnitName}) != 0) return false;
        if (portAnswers(port)) {
            std::this_thread::sleep_for(kPollStep);
            return systemctl({"is-active", "--quiet", kUnitName}) == 0;
        }
    }
    return false;
}

// False means either that there was no entry or that it could not be removed; disableService()
// uses the result only to word its message.
bool removeAutostartEntry() {
    std::error_code error;
    return fs::remove(autostartEntry(), error);
}

bool removeDropIn() {
    std::error_code error;
    const bool removed = fs::remove(unitDropIn(), error);
    fs::remove(unitDropIn().parent_path(), error);  // only when empty
    return removed;
}

// What starts the unit's agent again, and what does not.
std::vector<std::string> unitStarts() {
    const std::string user = userName();
    std::vector<std::string> lines{
        "it starts again at every login of " + user + " (desktop, console or ssh) and stops after the last one ends"};
    if (lingers()) {
        lines.push_back("lingering is on for " + user + ": it also starts at boot, before anyone logs in");
    } else {
        lines.push_back("nothing starts it at boot before " + user + " logs in: 'sudo loginctl enable-linger " + user +
                        "' does (see " + kBootGuide + ")");
    }
    return lines;
}

// What starts the autostart entry's agent again, and what does not.
std::vector<std::string> autostartStarts(const fs::path& entry) {
    const std::string user = userName();
    return {"a desktop login of " + user + " starts it again (the desktop reads " + entry.string() + ")",
            "nothing starts it at boot, at a console or ssh login, or after it ends: no systemd user manager runs for " +
                user + " here",
            "a desk without a desktop login: where systemd runs, 'sudo loginctl enable-linger " + user +
                "', then 'norvik-agent enable' again as " + user + " (it then installs the systemd user unit); or run "
                "it as a system service of a dedicated user (" + installed(kInstalledSystemUnit).string() + ", see " +
                kBootGuide + ")"};
}

void sayWithLines(const std::string& text, const std::vector<std::string>& lines) {
    say(text);
    for (const std::string& line : lines) std::cout << "  " << line << '\n';
    std::cout << std::flush;
}

// The drop-in that carries the options, or none for the defaults.
bool placeDropIn(const ServiceOptions& options, std::string& error) {
    if (!options.port && !options.configDirectory && !options.metricsFile) {
        removeDropIn();
        return true;
    }
    return writeFile(unitDropIn(), dropInText(programPath(), options), error);
}

int enableUnit(const ServiceOptions& options) {
    const fs::path unit = installed(kInstalledUnit);
    std::error_code error;
    if (!fs::is_regular_file(unit, error))
        return failure("the systemd user unit is not installed beside the program (" + unit.string() +
                       "): install the package again, or run 'norvik-agent serve' yourself");
    // An entry left by an enable outside this manager would start a second agent.
    removeAutostartEntry();
    std::string written;
    if (!placeDropIn(options, written)) return failure(written);
    const std::string status = "'systemctl --user status " + std::string(kUnitName) + "' and 'journalctl --user -u " +
                               kUnitName + "'";
    // The drop-in is read at the reload; a running agent is restarted with it.
    for (const std::vector<std::string>& step : {std::vector<std::string>{"daemon-reload"},
                                                 std::vector<std::string>{"enable", unitArgument(unit)},
                                                 std::vector<std::string>{"restart", kUnitName}}) {
        const int exit = systemctl(step);
        if (exit != 0)
            return failure("'systemctl --user " + step.front() + "' failed for " + kUnitName + " (exit status " +
                           std::to_string(exit) + "): see " + status);
    }
    const std::uint16_t port = servedPort(options);
    if (!waitForUnit(port))
        return failure("the systemd user service " + std::string(kUnitName) + " is enabled but does not answer on port " +
                       std::to_string(port) + " (another program may hold the port): see " + status);
    sayWithLines("enabled for " + userName() + " as the systemd user service " + kUnitName + optionWords(options) +
                     ": it runs now",
                 unitStarts());
    return kDone;
}

int enableAutostart(const ServiceOptions& options) {
    const fs::path program = programPath();
    const fs::path entryTemplate = installed(kInstalledEntry);
    const std::optional<std::string> text = entryText(entryTemplate, program, options);
    if (!text)
        return failure("the autostart entry is not installed beside the program (" + entryTemplate.string() +
                       "): install the package again");
    std::string error;
    const fs::path entry = autostartEntry();
    if (!writeFile(entry, *text, error)) return failure(error);
    const std::string enabled = "enabled for " + userName() + " with the autostart entry " + entry.string() +
                                optionWords(options);
    const std::uint16_t port = servedPort(options);
    if (!runningAgents(programPath()).empty()) {
        sayWithLines(enabled + "; an agent of this user runs already (norvik-agent disable stops it)",
                     autostartStarts(entry));
        return kDone;
    }
    if (portAnswers(port))
        return failure(enabled + ", but port " + std::to_string(port) +
                       " is taken by another program (another user's agent?), so the agent cannot start: free the "
                       "port, or run 'norvik-agent --port N enable' with another port");
    const fs::path log = logFile();
    const pid_t child = startInBackground(commandWords(program, options), log, error);
    if (child < 0) return failure(error + "; the entry " + entry.string() + " starts it at the next desktop login");
    std::string ended;
    if (!waitUntilListening(child, port, ended))
        return failure("the agent did not start: " + ended + "; its log " + log.string() + " says:" + lastLines(log));
    sayWithLines(enabled + ": it runs now (log: " + log.string() + ")", autostartStarts(entry));
    return kDone;
}

}  // namespace

const char* enableServiceHelp() {
    return "run the agent for this user now and at every login (systemd user unit, or the desktop's autostart), "
           "with --port and --config-dir when given";
}

const char* disableServiceHelp() { return "stop the agent of this user and no longer start it"; }

int enableService(const ServiceOptions& options) {
    return userManagerRuns() ? enableUnit(options) : enableAutostart(options);
}

int disableService() {
    bool ok = true;
    if (userManagerRuns()) {
        const int status = systemctl({"disable", "--now", kUnitName});
        if (status != 0) {
            failure("systemctl could not disable " + std::string(kUnitName) + " (exit status " +
                    std::to_string(status) + "): see 'systemctl --user status " + kUnitName + "'");
            ok = false;
        }
    }
    const bool removed = removeAutostartEntry();
    if (removeDropIn() && userManagerRuns()) systemctl({"daemon-reload"});
    const std::vector<pid_t> agents = runningAgents(programPath());
    if (!stopAgents(agents)) {
        failure("an agent of this user did not stop within " + std::to_string(kStopWait.count()) + " s");
        ok = false;
    }
    if (ok)
        say("disabled for " + userName() + (removed ? ": autostart entry removed" : "") +
            (agents.empty() ? "" : ", running agent stopped"));
    return ok ? kDone : kFailed;
}

}  // namespace norvik::agent
