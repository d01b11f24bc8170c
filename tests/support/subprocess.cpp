/*
 * Runs a child program for a test, sending it lines on standard input and reading its standard
 * output line by line under a time limit. A successful start() replaces the state of the previous
 * run, and the process then ends through waitForExit() or stop(), which reap it and call ended().
 * That closes the input but keeps the output pipe and the buffered text, so readLine() can still
 * drain them until the next start or destruction.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace norvik::test {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kReapPollInterval = std::chrono::milliseconds(5);

// Never negative, because poll() takes a negative timeout as endless. Fractions are cut: 12.7 ms
// left gives 12, 0.4 ms gives 0.
int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A child killed by a signal has no exit code, so it gives nullopt.
std::optional<int> exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Subprocess::~Subprocess() {
    stop();
    closeIfOpen(output_);
}

// Standard input is a socket rather than a pipe so that writing to a process
// that has ended fails with EPIPE instead of raising SIGPIPE in the test.
bool Subprocess::start(const std::string& program, const std::vector<std::string>& args, Input input) {
    if (running()) return false;
    int inputPair[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 lack the
    // flag and survive there as 0 and 1.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) return false;
    if (input == Input::Pipe && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0) {
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::Pipe)
        posix_spawn_file_actions_adddup2(&actions, inputPair[1], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);

    // The child starts with no blocked signals and default dispositions,
    // whatever the test process has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, which would let the child outlive the SIGTERM
    // from stop().
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    ::close(outputPipe[1]);
    if (input == Input::Pipe) ::close(inputPair[1]);
    if (spawned != 0) {
        ::close(outputPipe[0]);
        if (input == Input::Pipe) ::close(inputPair[0]);
        return false;
    }
    pid_ = pid;
    input_ = input == Input::Pipe ? inputPair[0] : -1;
    // The members change only once the spawn has succeeded, so a failed start leaves the last
    // run's output and exit code readable.
    closeIfOpen(output_);
    output_ = outputPipe[0];
    buffered_.clear();
    exitCode_.reset();
    return true;
}

bool Subprocess::sendLine(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    std::size_t sent = 0;
    while (sent < text.size()) {
        // The socket may take part of the text: if 4 of 10 bytes go, the next call sends the 6
        // from offset 4.
        const ssize_t n = ::send(input_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> Subprocess::readLine(int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read can bring several lines: after "a\nb\nc" two calls return "a" and "b" without
        // polling, and "c" waits for its newline.
        const std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        if (output_ < 0) return std::nullopt;
        pollfd waiting{output_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // End of output or a read error: the next pass finds no newline and returns nullopt.
            closeIfOpen(output_);
            continue;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

void Subprocess::closeInput() { closeIfOpen(input_); }

std::optional<int> Subprocess::waitForExit(int timeoutMs) {
    if (!running()) return exitCode_;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        // Zero means still running. An error other than EINTR counts as ended with the code
        // unknown.
        if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
            exitCode_ = reaped == pid_ ? exitCodeOf(status) : std::nullopt;
            ended();
            return exitCode_;
        }
        // Checked after waitpid(), so a timeout of 0 still notices a child that has already ended.
        if (SteadyClock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kReapPollInterval);
    }
}

std::optional<int> Subprocess::stop(int timeoutMs) {
    if (!running()) return exitCode_;
    ::kill(pid_, SIGTERM);
    // A nullopt code can mean a timeout or death by signal; running() tells them apart.
    if (const std::optional<int> code = waitForExit(timeoutMs); !running()) return code;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_.reset();
    ended();
    return std::nullopt;
}

// What the process wrote before it ended stays readable.
void Subprocess::ended() {
    // Once reaped, the pid may be given to another process, so it must not be signalled again.
    pid_ = -1;
    closeIfOpen(input_);
}

}  // namespace norvik::test
