#include "pipe_transport_windows.h"

#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <vector>

namespace norvik::sim {
namespace {

constexpr DWORD kPipeBufferSize = 4096;
// A report is 20 bytes; a longer message is read in pieces and ignored.
constexpr DWORD kReadSize = 64;
// Messages waiting behind a write in flight; more are dropped, as a HID
// stack drops reports for a handle nobody reads.
constexpr std::size_t kMaxQueued = 64;
constexpr DWORD kDrainWaitMs = 2000;
constexpr std::size_t kMaxEntrySize = 256;
constexpr const char* kPipePrefix = "\\\\.\\pipe\\";

enum Kind { kConnect, kRead, kWrite };

std::string systemMessage(DWORD error) {
    char text[256] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                          0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(error) : message;
}

// The pipe an entry names, or "" when it names none.
std::string pipeOfEntry(const std::string& entry) {
    std::ifstream in(entry, std::ios::binary);
    std::string text(kMaxEntrySize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() > kMaxEntrySize || text.rfind(kPipePrefix, 0) != 0) return {};
    return text;
}

// Another process still serves the pipe: it takes a connection, or all its
// instances are busy.
bool pipeServed(const std::string& pipe) {
    const HANDLE probe = ::CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    return ::GetLastError() == ERROR_PIPE_BUSY;
}

// Written beside the entry, then moved over it: a host never reads half a name.
bool writeEntry(const std::string& entry, const std::string& pipe, std::string& error) {
    const std::string temporary = entry + ".new-" + std::to_string(::GetCurrentProcessId());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << pipe;
        if (!out.flush()) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (!::MoveFileExA(temporary.c_str(), entry.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = systemMessage(::GetLastError());
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

struct PipeTransport::Pipe {
    // OVERLAPPED first: a completion's OVERLAPPED pointer is its Op.
    struct Op {
        OVERLAPPED overlapped{};
        Kind kind;
        Pipe* pipe;
    };

    explicit Pipe(Connection id_) : id(id_) {}

    Connection id;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool connected = false;
    bool closing = false;  // closed; waits for its pending operations to come back
    int pending = 0;       // operations whose completion has not come yet
    Op connect{{}, kConnect, this};
    Op read{{}, kRead, this};
    Op write{{}, kWrite, this};
    std::uint8_t readBuffer[kReadSize] = {};
    bool skippingRest = false;  // the rest of an overlong message comes next
    std::vector<std::uint8_t> writing;
    std::deque<std::vector<std::uint8_t>> queued;
};

PipeTransport::PipeTransport(std::string entry)
    : entry_(std::move(entry)), port_(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {}

// Every closed instance gives its pending operations back before its
// buffers may go; a system that keeps one past the wait keeps its memory.
PipeTransport::~PipeTransport() {
    stop();
    while (!pipes_.empty() && port_ != nullptr) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        ::GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, kDrainWaitMs);
        if (overlapped == nullptr) {
            if (key != 0) continue;  // a late wake-up
            for (auto& entry : pipes_) static_cast<void>(entry.second.release());
            break;
        }
        Pipe& pipe = *reinterpret_cast<Pipe::Op*>(overlapped)->pipe;  // NOLINT: OVERLAPPED is the Op's first member
        if (--pipe.pending == 0 && pipe.closing) pipes_.erase(pipe.id);
    }
    if (port_ != nullptr) ::CloseHandle(port_);
}

bool PipeTransport::listen(std::string& error) {
    if (listening()) return true;
    if (port_ == nullptr) {
        error = "no I/O completion port: " + systemMessage(::GetLastError());
        return false;
    }
    const DWORD attributes = ::GetFileAttributesA(entry_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const std::string stale = pipeOfEntry(entry_);
        if (stale.empty() || pipeServed(stale)) {
            error = "the path is taken (another process serves it?)";
            return false;
        }
    }
    static unsigned serial = 0;
    pipeName_ = std::string(kPipePrefix) + "norvik-virtual-hid-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
    if (!openInstance(true, error)) return false;
    if (!writeEntry(entry_, pipeName_, error)) {
        release(*pipes_.at(listener_));
        listener_ = 0;
        return false;
    }
    listening_ = true;
    return true;
}

void PipeTransport::stop() {
    if (listening_) ::DeleteFileA(entry_.c_str());
    listening_ = false;
    listener_ = 0;
    std::vector<Pipe*> open;
    for (auto& entry : pipes_)
        if (!entry.second->closing) open.push_back(entry.second.get());
    for (Pipe* pipe : open) release(*pipe);
}

bool PipeTransport::send(Connection connection, const std::uint8_t* data, std::size_t size) {
    const auto found = pipes_.find(connection);
    if (found == pipes_.end() || !found->second->connected || found->second->closing) return false;
    Pipe& pipe = *found->second;
    if (!pipe.writing.empty()) {
        if (pipe.queued.size() < kMaxQueued) pipe.queued.emplace_back(data, data + size);
        return true;
    }
    pipe.writing.assign(data, data + size);
    return startWrite(pipe);
}

void PipeTransport::close(Connection connection) {
    const auto found = pipes_.find(connection);
    if (found != pipes_.end() && !found->second->closing) release(*found->second);
}

std::uintptr_t PipeTransport::wait(int timeoutMs, Events& events) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = ::GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped,
                                                timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (overlapped == nullptr) return ok ? key : 0;  // a wake-up, or the time is up
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    const auto* op = reinterpret_cast<Pipe::Op*>(overlapped);  // NOLINT: OVERLAPPED is the Op's first member
    Pipe& pipe = *op->pipe;
    // Counted as pending until it has been served, so that a release while
    // it is served (the server may close the connection) keeps the pipe.
    if (!pipe.closing) completed(pipe, op->kind, ok != FALSE, error, bytes, events);
    if (--pipe.pending == 0 && pipe.closing) pipes_.erase(pipe.id);
    return 0;
}

void PipeTransport::post(std::uintptr_t value) { ::PostQueuedCompletionStatus(port_, 0, value, nullptr); }

// A new instance that waits for the next host. Local hosts only: the pipe
// is no network service.
bool PipeTransport::openInstance(bool first, std::string& error) {
    const HANDLE handle = ::CreateNamedPipeA(
        pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        kPipeBufferSize, kPipeBufferSize, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = "cannot make the pipe " + pipeName_ + ": " + systemMessage(::GetLastError());
        return false;
    }
    if (::CreateIoCompletionPort(handle, port_, 0, 0) == nullptr) {
        error = "cannot watch the pipe " + pipeName_ + ": " + systemMessage(::GetLastError());
        ::CloseHandle(handle);
        return false;
    }
    auto pipe = std::make_unique<Pipe>(next_++);
    pipe->handle = handle;
    Pipe& instance = *pipe;
    pipes_.emplace(instance.id, std::move(pipe));
    listener_ = instance.id;
    if (::ConnectNamedPipe(handle, &instance.connect.overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
        ++instance.pending;
    } else if (::GetLastError() == ERROR_PIPE_CONNECTED) {
        // A host came between the two calls: no completion will say so.
        ::PostQueuedCompletionStatus(port_, 0, 0, &instance.connect.overlapped);
        ++instance.pending;
    } else {
        error = "cannot wait for hosts on " + pipeName_ + ": " + systemMessage(::GetLastError());
        release(instance);
        listener_ = 0;
        return false;
    }
    return true;
}

void PipeTransport::startRead(Pipe& pipe, Events* events) {
    if (::ReadFile(pipe.handle, pipe.readBuffer, kReadSize, nullptr, &pipe.read.overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING || ::GetLastError() == ERROR_MORE_DATA) {
        ++pipe.pending;  // its completion comes through the port in every one of these cases
        return;
    }
    brokenConnection(pipe, events);
}

bool PipeTransport::startWrite(Pipe& pipe) {
    if (::WriteFile(pipe.handle, pipe.writing.data(), static_cast<DWORD>(pipe.writing.size()), nullptr,
                    &pipe.write.overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
        ++pipe.pending;
        return true;
    }
    pipe.writing.clear();
    return false;
}

void PipeTransport::completed(Pipe& pipe, int kind, bool ok, DWORD error, DWORD bytes, Events& events) {
    switch (kind) {
        case kConnect:
            if (ok) {
                connectedListener(pipe, events);
            } else {
                // The host left again before it was served: wait for the next.
                release(pipe);
                listener_ = 0;
                std::string ignored;
                if (listening_) openInstance(false, ignored);
            }
            return;
        case kRead:
            if (ok) {
                if (pipe.skippingRest) {
                    pipe.skippingRest = false;
                } else {
                    events.received(pipe.id, pipe.readBuffer, bytes);
                }
            } else if (error == ERROR_MORE_DATA) {
                pipe.skippingRest = true;  // an overlong message: not a report
            } else {
                brokenConnection(pipe, &events);
                return;
            }
            // The host's message may have made the server close it.
            if (!pipe.closing) startRead(pipe, &events);
            return;
        default:
            pipe.writing.clear();
            if (!ok) {
                brokenConnection(pipe, &events);
                return;
            }
            if (!pipe.queued.empty()) {
                pipe.writing = std::move(pipe.queued.front());
                pipe.queued.pop_front();
                if (!startWrite(pipe)) brokenConnection(pipe, &events);
            }
            return;
    }
}

// The listener becomes a connection; a new instance takes its place first,
// so that the next host finds one.
void PipeTransport::connectedListener(Pipe& pipe, Events& events) {
    pipe.connected = true;
    listener_ = 0;
    std::string ignored;
    openInstance(false, ignored);
    if (!events.accepted(pipe.id)) {
        release(pipe);
        return;
    }
    if (!pipe.closing) startRead(pipe, &events);
}

void PipeTransport::brokenConnection(Pipe& pipe, Events* events) {
    const Connection id = pipe.id;
    const bool wasConnected = pipe.connected;
    release(pipe);
    if (events != nullptr && wasConnected) events->closed(id);
}

// Closing the handle ends its pending operations; their completions still
// come and release the buffers (wait()).
void PipeTransport::release(Pipe& pipe) {
    if (pipe.closing) return;
    pipe.closing = true;
    pipe.connected = false;
    pipe.queued.clear();
    ::CancelIo(pipe.handle);
    ::CloseHandle(pipe.handle);
    pipe.handle = INVALID_HANDLE_VALUE;
    if (pipe.pending == 0) pipes_.erase(pipe.id);
}

}  // namespace norvik::sim
