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
fs::path logFile() { return homeFolder("XDG_STATE_HOME", ".local/state") / kAgentName / "agent.log"; }

// The user's systemd manager listens on its private socket.
bool userManagerRuns() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return false;
    std::error_code error;
    return fs::is_socket(fs::path(runtime) / "systemd" / "private", error);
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

// The installed entry with its Exec line naming this program.
std::optional<std::string> entryText(const fs::path& entryTemplate, const fs::path& program) {
    std::ifstream in(entryTemplate);
    if (!in) return std::nullopt;
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0) line = "Exec=" + execQuoted(program.string()) + " serve";
        out << line << '\n';
    }
    return out.str();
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

// "PROGRAM serve" detached from the terminal (setsid), its output appended
// to the log; the child's id, or -1 with `error` set.
pid_t startInBackground(const fs::path& program, const fs::path& log, std::string& error) {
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
        ::execl(program.c_str(), program.c_str(), "serve", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output);
    if (child < 0) error = std::string("cannot start the agent: ") + std::strerror(errno);
    return child;
}

// Waits until the agent answers on its port, or ends; true when it answers.
bool waitUntilListening(pid_t child, std::string& ended) {
    for (const auto deadline = Clock::now() + kStartWait; Clock::now() < deadline; std::this_thread::sleep_for(kPollStep)) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = WIFEXITED(status) ? "it ended with exit status " + std::to_string(WEXITSTATUS(status))
                                      : std::string("it was stopped by a signal");
            return false;
        }
        if (portAnswers(kDefaultPort)) return true;
    }
    ended = "it does not answer on port " + std::to_string(kDefaultPort) + " yet";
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

int enableUnit() {
    const fs::path unit = installed(kInstalledUnit);
    std::error_code error;
    if (!fs::is_regular_file(unit, error))
        return failure("the systemd user unit is not installed beside the program (" + unit.string() +
                       "): install the package again, or run 'norvik-agent serve' yourself");
    // An entry left by an enable outside this manager would start a second agent.
    removeAutostartEntry();
    const int status = systemctl({"enable", "--now", unitArgument(unit)});
    if (status != 0)
        return failure("systemctl could not enable " + std::string(kUnitName) + " (exit status " +
                       std::to_string(status) + "): see 'systemctl --user status " + kUnitName + "'");
    say("enabled for " + userName() + " as the systemd user service " + kUnitName +
        ": it runs now and starts at every login ('loginctl enable-linger " + userName() +
        "' starts it without a login)");
    return kDone;
}

int enableAutostart() {
    const fs::path program = programPath();
    const fs::path entryTemplate = installed(kInstalledEntry);
    const std::optional<std::string> text = entryText(entryTemplate, program);
    if (!text)
        return failure("the autostart entry is not installed beside the program (" + entryTemplate.string() +
                       "): install the package again");
    std::string error;
    const fs::path entry = autostartEntry();
    if (!writeFile(entry, *text, error)) return failure(error);
    if (!runningAgents().empty()) {
        say("enabled for " + userName() + " with the autostart entry " + entry.string() +
            "; an agent of this user runs already");
        return kDone;
    }
    if (portAnswers(kDefaultPort)) {
        say("enabled for " + userName() + " with the autostart entry " + entry.string() + "; port " +
            std::to_string(kDefaultPort) + " is taken by another program (another user's agent?), so the agent "
            "starts at the next login once it is free");
        return kDone;
    }
    const fs::path log = logFile();
    const pid_t child = startInBackground(program, log, error);
    if (child < 0) return failure(error + "; the entry " + entry.string() + " starts it at the next login");
    std::string ended;
    if (!waitUntilListening(child, ended))
        return failure("the agent did not start: " + ended + "; its log " + log.string() + " says:" + lastLines(log));
    say("enabled for " + userName() + " with the autostart entry " + entry.string() +
        ": it runs now and starts at every desktop login (log: " + log.string() + ")");
    return kDone;
}

}  // namespace

const char* enableServiceHelp() {
    return "run the agent for this user now and at every login (systemd user unit, or the desktop's autostart)";
}

const char* disableServiceHelp() { return "stop the agent of this user and no longer start it"; }

int enableService() { return userManagerRuns() ? enableUnit() : enableAutostart(); }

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
