// Subprocess on Windows: anonymous pipes for standard input and output;
// output is read when PeekNamedPipe says it is there, so that a read can give
// up after its time. A process is stopped by the end of its input (the
// simulator's own way to stop), then ended if it does not.
#include <windows.h>

#include <chrono>
#include <thread>

#include "support/subprocess.h"

namespace norvik::test {
namespace {

using SteadyClock = std::chrono::steady_clock;
// The pause between two looks at an empty pipe in readLine; a timeout can therefore run over by
// about this much.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

HANDLE handle(void* h) { return static_cast<HANDLE>(h); }

// Takes the handle by reference and nulls it, so a second call does nothing and a null member
// means closed throughout the class.
void closeIfOpen(void*& h) {
    if (h != nullptr) ::CloseHandle(handle(h));
    h = nullptr;
}

// An argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg) {
    // An empty argument needs its quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only before a quote. In a\b the single one stays
        // single; in a\"b the one before the quote becomes three, two for itself and one to escape
        // the quote.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so they are doubled: an argument ending in one backslash
    // ends in two, and the quote still closes it.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

// stop() returns at once when nothing runs. The output pipe is closed separately because ended()
// leaves it open.
Subprocess::~Subprocess() {
    stop();
    closeIfOpen(output_);
}

bool Subprocess::start(const std::string& program, const std::vector<std::string>& args, Input input) {
    // A process that has ended but was not yet reaped by waitForExit() or stop() still counts as
    // running here.
    if (running()) return false;
    // Both pipe ends are created inheritable, then the caller's end is taken out of inheritance.
    // If the child held the write end of its own input, closeInput() would never give it an end of
    // input.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) return false;
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    if (input == Input::Pipe) {
        if (!::CreatePipe(&inRead, &inWrite, &inherit, 0)) {
            ::CloseHandle(outRead);
            ::CloseHandle(outWrite);
            return false;
        }
        ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    } else {
        // No write end exists in this case: input_ stays null, sendLine() returns false, and the
        // child reads end of input straight away.
        inRead = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
    }

    std::string line = quoted(program);
    for (const std::string& arg : args) line += " " + quoted(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL created =
        ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    ::CloseHandle(outWrite);
    // The child has its own copies by now. The caller's write end of the output had to go as well,
    // or PeekNamedPipe would never report the end of the output.
    if (inRead != nullptr && inRead != INVALID_HANDLE_VALUE) ::CloseHandle(inRead);
    if (!created) {
        ::CloseHandle(outRead);
        if (inWrite != nullptr) ::CloseHandle(inWrite);
        return false;
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    input_ = inWrite;
    // Output, buffered text and exit code of an earlier run last until a new start succeeds; a
    // failed start leaves them as they were.
    closeIfOpen(output_);
    output_ = outRead;
    buffered_.clear();
    exitCode_.reset();
    return true;
}

bool Subprocess::sendLine(const std::string& line) {
    if (input_ == nullptr) return false;
    const std::string text = line + "\n";
    DWORD written = 0;
    return ::WriteFile(handle(input_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

std::optional<std::string> Subprocess::readLine(int timeoutMs) {
    // Fixed once, so pieces of a line that trickle in do not extend the wait. It is checked only
    // when the pipe is empty, so a timeout of 0 still returns a line that is already there.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read may bring several lines; the rest wait in buffered_ for later calls, as does a
        // part of a line when the time runs out.
        const std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (output_ == nullptr) return std::nullopt;
        DWORD available = 0;
        if (!::PeekNamedPipe(handle(output_), nullptr, 0, nullptr, &available, nullptr)) {
            closeIfOpen(output_);  // the writer is gone: the end of the output
            continue;
        }
        if (available == 0) {
            if (SteadyClock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        char chunk[256];
        DWORD got = 0;
        // Asks for no more than the peek reported, so the read does not block past the deadline.
        if (!::ReadFile(handle(output_), chunk, sizeof chunk < available ? sizeof chunk : available, &got, nullptr) ||
            got == 0) {
            closeIfOpen(output_);
            continue;
        }
        buffered_.append(chunk, got);
    }
}

void Subprocess::closeInput() { closeIfOpen(input_); }

std::optional<int> Subprocess::waitForExit(int timeoutMs) {
    // Once reaped, the same answer is given again: the exit code, or std::nullopt after a kill or
    // before a first start.
    if (!running()) return exitCode_;
    if (::WaitForSingleObject(handle(process_), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    exitCode_ = ::GetExitCodeProcess(handle(process_), &code) ? std::optional<int>(static_cast<int>(code))
                                                               : std::nullopt;
    ended();
    return exitCode_;
}

std::optional<int> Subprocess::stop(int timeoutMs) {
    if (!running()) return exitCode_;
    closeInput();
    // std::nullopt alone does not tell a timeout from a reaped process, so running() decides
    // whether to go on to the kill.
    if (const std::optional<int> code = waitForExit(timeoutMs); !running()) return code;
    ::TerminateProcess(handle(process_), 1);
    ::WaitForSingleObject(handle(process_), INFINITE);
    // The 1 given to TerminateProcess is not the program's own exit code, so later calls report
    // std::nullopt as well.
    exitCode_.reset();
    ended();
    return std::nullopt;
}

// What the process wrote before it ended stays readable.
void Subprocess::ended() {
    closeIfOpen(process_);
    closeIfOpen(input_);
}

}  // namespace norvik::test
