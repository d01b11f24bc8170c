/*
 * Starts, finds and stops agent processes on Linux, using POSIX calls and /proc. A start takes two
 * steps: startInBackground forks the program into a session of its own, and waitUntilListening
 * polls that child and its port until it answers, ends or runs out of time. For a stop,
 * runningAgents collects the process ids and stopAgents signals them and waits for them to go.
 * Nothing is remembered between calls; the ids passed by the caller connect the steps.
 */
#include "agent_processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn's environment

namespace norvik::agent {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLogLinesShown = 5;

}  // namespace

// Runs a program found on PATH with these arguments (never a shell) and
// gives its exit status; -1 when it could not be started.
int runProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers but does not change the strings. They point into
    // words, which must hold at least the program's name.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));  // NOLINT
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait; trying again avoids losing the exit status and leaving
        // the child unreaped.
        if (errno != EINTR) return -1;
    }
    // A program killed by a signal has no exit status and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        // The oldest line goes as soon as a sixth arrives, so a long log never sits in memory
        // whole.
        if (lines.size() > kLogLinesShown) lines.erase(lines.begin());
    }
    std::string text;
    // Each line brings its own line break and indent, so the result can be appended straight to a
    // message. A missing file gives empty text.
    for (const std::string& kept : lines) text += "\n  " + kept;
    return text;
}

// "PROGRAM serve [OPTIONS]" detached from the terminal (setsid), its output
// appended to the log; the child's id, or -1 with `error` set.
pid_t startInBackground(std::vector<std::string> words, const fs::path& log, std::string& error) {
    const std::string program = words.front();
    std::vector<char*> argv;
    // argv is built before the fork, since a child of a process with several threads may safely do
    // little more than plain system calls before exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::error_code made;
    fs::create_directories(log.parent_path(), made);
    // The close-on-exec flag is not copied by dup2, so the program keeps the log as its output and
    // error streams but not this extra descriptor.
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) {
        error = "cannot open the log " + log.string() + ": " + std::strerror(errno);
        return -1;
    }
    // A positive id proves only that the fork worked. If execv fails, the child ends with status
    // 127, which waitUntilListening can then report.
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
        // WNOHANG makes waitpid return 0 while the child runs. The child is checked before the
        // port, so one that has already ended is not taken for listening because another process
        // answers there.
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = WIFEXITED(status) ? "it ended with exit status " + std::to_string(WEXITSTATUS(status))
                                      : std::string("it was stopped by a signal");
            return false;
        }
        if (portAnswers(port)) return true;
    }
    // On a timeout the child is left running, and `ended` carries this text instead of an end.
    ended = "it does not answer on port " + std::to_string(port) + " yet";
    return false;
}

// This user's running agents of this program ("serve", the default), the
// command itself left out.
std::vector<pid_t> runningAgents(const fs::path& self) {
    std::vector<pid_t> agents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        struct stat owner {};
        // The owner of /proc/PID shows whose process it is. stat can fail when the process has
        // ended since the folder was listed, and such an entry is skipped.
        if (pid == ::getpid() || ::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) continue;
        std::error_code unreadable;
        // The exe link holds a resolved absolute path, so self must be one too.
        if (fs::read_symlink(entry.path() / "exe", unreadable) != self || unreadable) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::vector<std::string> words;
        // The kernel separates the arguments in cmdline with zero bytes, so spaces inside an
        // argument survive.
        for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(word);
        // No argument, or an option first, means the default command: "PROGRAM" and "PROGRAM --x"
        // count as serving, "PROGRAM allow" does not.
        const bool serves = words.size() < 2 || words[1] == "serve" || words[1].rfind("--", 0) == 0;
        if (serves) agents.push_back(pid);
    }
    return agents;
}

bool stopAgents(const std::vector<pid_t>& agents) {
    for (const pid_t pid : agents) ::kill(pid, SIGTERM);
    for (const auto deadline = Clock::now() + kStopWait; Clock::now() < deadline; std::this_thread::sleep_for(kPollStep)) {
        bool anyLeft = false;
        // Signal 0 delivers nothing and just tests whether the process exists. A child that has
        // ended but was not waited for still counts as there.
        for (const pid_t pid : agents) anyLeft = anyLeft || ::kill(pid, 0) == 0;
        if (!anyLeft) return true;
    }
    // Time ran out with a process still present; no stronger signal is sent.
    return false;
}


}  // namespace norvik::agent
