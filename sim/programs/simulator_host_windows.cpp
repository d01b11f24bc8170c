// norvik-encoder-sim on Windows: the named-pipe form; one loop on the pipes'
// completion port, which a reader thread of standard input and the console's
// stop requests (Ctrl+C, Ctrl+Break, the window's close) wake.
#include <windows.h>

#include <deque>
#include <mutex>
#include <thread>

#include "pipe_transport_windows.h"
#include "simulator_host.h"

namespace norvik::sim {

const char* const kPathSeparators = "/\\";

namespace {

constexpr std::uintptr_t kInputWake = 1;
constexpr std::uintptr_t kStopWake = 2;
constexpr DWORD kChunkSize = 512;

// The null device (NUL, or /dev/null under wine) on standard input means
// nobody will type commands: its end must not stop the simulator. A console
// is a character device too, but one that has a console mode.
bool standardInputIsLive() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return ::GetFileType(input) != FILE_TYPE_CHAR || ::GetConsoleMode(input, &mode) != 0;
}

// Standard input, read by a thread of its own, in pieces handed to the loop.
// Shared with that thread, which may outlive the host: the host detaches
// the transport it wakes before the transport goes.
class InputPieces {
public:
    explicit InputPieces(PipeTransport& transport) : wake_(&transport) {}

    void add(std::string piece) {
        std::lock_guard<std::mutex> guard(lock_);
        pieces_.push_back(std::move(piece));
        if (wake_ != nullptr) wake_->post(kInputWake);
    }
    void finish() {
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        if (wake_ != nullptr) wake_->post(kInputWake);
    }
    void detach() {
        std::lock_guard<std::mutex> guard(lock_);
        wake_ = nullptr;
    }
    // Feeds what has come; false once the end has been fed too.
    bool feedTo(LineReader& input) {
        std::deque<std::string> taken;
        bool ended = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            taken.swap(pieces_);
            ended = ended_;
        }
        for (const std::string& piece : taken) input.feed(piece.data(), piece.size());
        if (!ended) return true;
        input.end();
        return false;
    }

private:
    std::mutex lock_;
    std::deque<std::string> pieces_;
    bool ended_ = false;
    PipeTransport* wake_;
};

PipeTransport* stopTarget = nullptr;

BOOL WINAPI consoleStop(DWORD) {
    if (stopTarget != nullptr) stopTarget->post(kStopWake);
    return TRUE;
}

class WindowsHost final : public SimulatorHost {
public:
    explicit WindowsHost(std::string entry)
        : transport_(std::move(entry)), pieces_(std::make_shared<InputPieces>(transport_)) {}
    ~WindowsHost() override {
        ::SetConsoleCtrlHandler(consoleStop, FALSE);
        stopTarget = nullptr;
        pieces_->detach();
    }
    WindowsHost(const WindowsHost&) = delete;
    WindowsHost& operator=(const WindowsHost&) = delete;

    HidTransport& transport() override { return transport_; }
    bool ready() const { return transport_.ready(); }

    void serve(VirtualHidServer& server, LineReader& input) override {
        stopTarget = &transport_;
        ::SetConsoleCtrlHandler(consoleStop, TRUE);
        if (standardInputIsLive()) startReader();
        for (;;) {
            const std::uintptr_t woken = transport_.wait(server.dueInMs(), server);
            server.sendDue();
            if (woken == kStopWake) return;
            if (woken == kInputWake && !pieces_->feedTo(input)) return;
        }
    }

private:
    // Detached: at the end of serving, the process ends with it blocked in
    // its read.
    void startReader() {
        std::thread([pieces = pieces_] {
            const HANDLE stdinHandle = ::GetStdHandle(STD_INPUT_HANDLE);
            char chunk[kChunkSize];
            DWORD got = 0;
            while (::ReadFile(stdinHandle, chunk, sizeof chunk, &got, nullptr) && got > 0)
                pieces->add(std::string(chunk, got));
            pieces->finish();
        }).detach();
    }

    PipeTransport transport_;
    const std::shared_ptr<InputPieces> pieces_;
};

}  // namespace

std::unique_ptr<SimulatorHost> makeSimulatorHost(const std::string& directory, const std::string& name,
                                                 std::string& error) {
    auto host = std::make_unique<WindowsHost>(directory + "\\" + name);
    if (!host->ready()) {
        error = "cannot make an I/O completion port";
        return nullptr;
    }
    return host;
}

}  // namespace norvik::sim
