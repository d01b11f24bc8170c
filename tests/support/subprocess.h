// Test helpers that run a program as a separate process: its standard input
// is written line by line, its standard output read line by line, and it is
// stopped and reaped at the end, so no zombie is left behind. On Linux
// (subprocess.cpp) and on Windows (subprocess_windows.cpp), where a program
// is stopped by the end of its input, then ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test {

class Subprocess {
public:
    enum class Input {
        Pipe,     // lines written by sendLine; closeInput() ends it
        DevNull,  // as for a program started in the background
    };

    Subprocess() = default;
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Starts `program` with `args`; standard error is shared with the caller.
    bool start(const std::string& program, const std::vector<std::string>& args, Input input = Input::Pipe);

    bool sendLine(const std::string& line);
    // The next line of standard output without its newline (nor the carriage
    // return before it); std::nullopt at the end of the output or when no
    // full line came within timeoutMs.
    std::optional<std::string> readLine(int timeoutMs);
    void closeInput();

    // Waits up to timeoutMs for the process to end by itself and reaps it;
    // its exit code, or std::nullopt if it is still running or was killed.
    std::optional<int> waitForExit(int timeoutMs);
    // SIGTERM (Windows: the end of its input), then SIGKILL (Windows: ended)
    // if it has not ended within timeoutMs; reaps it. Its exit code, or
    // std::nullopt when it had to be killed.
    std::optional<int> stop(int timeoutMs = kStopWaitMs);

    static constexpr int kStopWaitMs = 5000;

#if defined(_WIN32)
    bool running() const { return process_ != nullptr; }

private:
    void ended();

    void* process_ = nullptr;  // HANDLEs
    void* input_ = nullptr;
    void* output_ = nullptr;
#else
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    void ended();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
#endif
    std::string buffered_;
    std::optional<int> exitCode_;
};

// norvik-encoder-sim serving a virtual HID interface in one directory.
class EncoderSim {
public:
    static constexpr int kReplyWaitMs = 5000;
    // A first start under wine starts wine's own services too.
    static constexpr int kStartWaitMs = 30000;

    explicit EncoderSim(std::string program) : program_(std::move(program)) {}

    // Starts the simulator on `directory` with `extraArgs` and waits for the
    // line that tells where it listens (the address: a socket on Linux, the
    // pipe's entry on Windows).
    bool start(const std::string& directory, const std::vector<std::string>& extraArgs = {},
               Subprocess::Input input = Subprocess::Input::Pipe);
    // Sends one command line and returns the one line that answers it
    // (empty when no answer came).
    std::string command(const std::string& line);
    // Exit code after SIGTERM; std::nullopt if it had to be killed.
    std::optional<int> stop() { return process_.stop(); }

    const std::string& socketPath() const { return socketPath_; }
    Subprocess& process() { return process_; }

private:
    std::string program_;
    Subprocess process_;
    std::string socketPath_;
};

}  // namespace norvik::test
