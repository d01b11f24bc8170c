#include "service_install.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_config.h"
#include "outcome/guides.h"
#include "server.h"
#include "version.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn's environment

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
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(100);
constexpr std::size_t kLogLinesShown = 5;

void say(const std::string& text) { std::cout << kAgentName << ": " << text << std::endl; }
int failure(const std::string& text) {
    std::cerr << kAgentName << ": " << text << std::endl;
    return kFailed;
}

fs::path programPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

// A file installed with the program, found from the program's own prefix.
fs::path installed(const char* relative) { return programPath().parent_path().parent_path() / relative; }

std::string userName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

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

// The user's systemd manager listens on its private socket. A shell without
// a login session of its own (sudo -u, su) has no XDG_RUNTIME_DIR: the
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

// "serve" and the options given to "enable", as the agent is started with them.
std::vector<std::string> serveWords(const ServiceOptions& options) {
    std::vector<std::string> words{"serve"};
    if (options.port) words.insert(words.end(), {"--port", std::to_string(*options.port)});
    if (options.configDirectory) words.insert(words.end(), {"--config-dir", *options.configDirectory});
    if (options.metricsFile) words.insert(words.end(), {"--metrics-file", *options.metricsFile});
    return words;
}

std::uint16_t servedPort(const ServiceOptions& options) { return options.port.value_or(kDefaultPort); }

// The options in words, for the messages: "" for the defaults.
std::string optionWords(const ServiceOptions& options) {
    std::string words;
    if (options.port) words += " on port " + std::to_string(*options.port);
    if (options.configDirectory) words += " with the settings in " + *options.configDirectory;
    if (options.metricsFile) words += " writing its metrics to " + *options.metricsFile;
    return words;
}

// Runs a program found on PATH with these arguments (never a shell) and
// gives its exit status; -1 when it could not be started.
int runProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));  // NOLINT
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int systemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"systemctl", "--user"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(words);
}

// The unit by name where the manager finds it, else by its path (which
// links it into the user's unit folder).
std::string unitArgument(const fs::path& unit) {
    for (const char* folder : kUnitSearchFolders)
        if (unit.parent_path() == folder) return kUnitName;
    return unit.string();
}

// The program as the Exec key of a desktop entry wants it: quoted, with
// the characters that are special inside quotes escaped, % doubled.
std::string execQuoted(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// A word of a unit's ExecStart: quoted, with quotes and backslashes
// escaped, and systemd's specifiers (%) and variables ($) doubled.
std::string unitQuoted(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '%' || c == '$') quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

// A word that reads the same quoted or not, in an Exec or ExecStart line.
bool plainWord(const std::string& word) {
    return !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:-") ==
                                std::string::npos;
}

// The program, quoted by `quote`, and its words, quoted where they need it,
// one blank apart.
std::string commandLine(const fs::path& program, const ServiceOptions& options,
                        std::string (*quote)(const std::string&)) {
    std::string line = quote(program.string());
    for (const std::string& word : serveWords(options)) line += " " + (plainWord(word) ? word : quote(word));
    return line;
}

// The installed entry with its Exec line naming this program and the options.
std::optional<std::string> entryText(const fs::path& entryTemplate, const fs::path& program,
                                     const ServiceOptions& options) {
    std::ifstream in(entryTemplate);
    if (!in) return std::nullopt;
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0) line = "Exec=" + commandLine(program, options, execQuoted);
        out << line << '\n';
    }
    return out.str();
}

// The drop-in that replaces the unit's ExecStart with one that carries the options.
std::string dropInText(const fs::path& program, const ServiceOptions& options) {
    return "# Written by norvik-agent enable with its options; norvik-agent disable removes it.\n"
           "[Service]\nExecStart=\nExecStart=" +
           commandLine(program, options, unitQuoted) + "\n";
}

// Written beside the old file and renamed over it, its folder made first.
bool writeFile(const fs::path& target, const std::string& text, std::string& error) {
    std::error_code made;
    fs::create_directories(target.parent_path(), made);
    return replaceFile(target, text, error);
}

bool portAnswers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;  // NOLINT
    ::close(fd);
    return answers;
}

std::string lastLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        if (lines.size() > kLogLinesShown) lines.erase(lines.begin());
    }
    std::string text;
    for (const std::string& kept : lines) text += "\n  " + kept;
    return text;
}

// "PROGRAM serve [OPTIONS]" detached from the terminal (setsid), its output
// appended to the log; the child's id, or -1 with `error` set.
pid_t startInBackground(const fs::path& program, const ServiceOptions& options, const fs::path& log,
                        std::string& error) {
    std::vector<std::string> words{program.string()};
    const std::vector<std::string> serve = serveWords(options);
    words.insert(words.end(), serve.begin(), serve.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::error_code made;
    fs::create_directories(log.parent_path(), made);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) {
        error = "cannot open the log " + log.string() + ": " + std::strerror(errno);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(output);
    if (child < 0) error = std::string("cannot start the agent: ") + std::strerror(errno);
    return child;
}

// Waits until the agent answers on its port, or ends; true when it answers.
bool waitUntilListening(pid_t child, std::uint16_t port, std::string& ended) {
    for (const auto deadline = Clock::now() + kStartWait; Clock::now() < deadline; std::this_thread::sleep_for(kPollStep)) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = WIFEXITED(status) ? "it ended with exit status " + std::to_string(WEXITSTATUS(status))
                                      : std::string("it was stopped by a signal");
            return false;
        }
        if (portAnswers(port)) return true;
    }
    ended = "it does not answer on port " + std::to_string(port) + " yet";
    return false;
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

// This user's running agents of this program ("serve", the default), the
// command itself left out.
std::vector<pid_t> runningAgents() {
    std::vector<pid_t> agents;
    const fs::path self = programPath();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        struct stat owner {};
        if (pid == ::getpid() || ::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) != self || unreadable) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::vector<std::string> words;
        for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(word);
        const bool serves = words.size() < 2 || words[1] == "serve" || words[1].rfind("--", 0) == 0;
        if (serves) agents.push_back(pid);
    }
    return agents;
}

bool stopAgents(const std::vector<pid_t>& agents) {
    for (const pid_t pid : agents) ::kill(pid, SIGTERM);
    for (const auto deadline = Clock::now() + kStopWait; Clock::now() < deadline; std::this_thread::sleep_for(kPollStep)) {
        bool anyLeft = false;
        for (const pid_t pid : agents) anyLeft = anyLeft || ::kill(pid, 0) == 0;
        if (!anyLeft) return true;
    }
    return false;
}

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
    if (!runningAgents().empty()) {
        sayWithLines(enabled + "; an agent of this user runs already (norvik-agent disable stops it)",
                     autostartStarts(entry));
        return kDone;
    }
    if (portAnswers(port))
        return failure(enabled + ", but port " + std::to_string(port) +
                       " is taken by another program (another user's agent?), so the agent cannot start: free the "
                       "port, or run 'norvik-agent --port N enable' with another port");
    const fs::path log = logFile();
    const pid_t child = startInBackground(program, options, log, error);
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
    const std::vector<pid_t> agents = runningAgents();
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
