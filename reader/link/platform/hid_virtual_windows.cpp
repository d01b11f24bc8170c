// Virtual HID interfaces on Windows: the entries of one directory, each a
// small file that holds the name of a message-mode named pipe played by a
// process acting as a HID device (norvik-encoder-sim.exe). The pipe is the
// Windows form of the socket: one pipe instance per connection, a 4-byte
// attribute message (vendor and product identifier, low byte first) on every
// connection, then 20-byte reports as whole messages. The pipe namespace
// itself is not listed, since not every system can (wine cannot).
//
// Only calls that Windows XP SP3 already has: the DLLs load there.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>  // std::lock_guard
#include <string>
#include <vector>

#include "link/platform/hid_platform.h"
#include "link/platform/monotonic_clock.h"
#include "link/platform/system_error.h"
#include "link/platform/virtual_interfaces.h"
#include "pipe_entry_windows.h"

namespace norvik::link {
namespace {

constexpr DWORD kAttributeWaitMs = 1000;
constexpr std::size_t kAttributeSize = 4;
// How long a write may wait for room in the device's pipe before the report
// is dropped; a dropped report shows up as a missed reply.
constexpr DWORD kSendWaitMs = 1000;
// How long an open waits when every instance of the pipe is taken (the
// device makes a new one for each host).
constexpr DWORD kBusyWaitMs = 1000;

using virtual_hid::Message;
using pipe_entry::pipeOfEntry;

// The directory's entries in walk order. A missing or unreadable directory
// has none; `error` then says why (0 when it could be read).
std::vector<std::string> directoryEntries(const std::string& directory, DWORD& error) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    error = ERROR_SUCCESS;
    const HANDLE search = ::FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return names;
    }
    do {
        names.emplace_back(found.cFileName);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return virtual_hid::walkOrder(std::move(names));
}

// A failure in the backend's own words, with the nearest system error.
SystemError failure(DWORD code, const char* words, const std::string& path) {
    SystemError error = windowsError(code, path);
    error.words = words;
    return error;
}

// The system's own lock: the C++ runtime's mutexes bring in a threads
// library that imports functions Windows XP does not have.
class Section {
public:
    Section() { ::InitializeCriticalSection(&section_); }
    ~Section() { ::DeleteCriticalSection(&section_); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    void lock() { ::EnterCriticalSection(&section_); }
    void unlock() { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// What is left of a wait that began at `start`, never below 0.
DWORD remainingMs(std::uint32_t start, DWORD waitMs) {
    const std::uint32_t elapsed = monotonicMilliseconds() - start;
    return elapsed >= waitMs ? 0 : waitMs - elapsed;
}

// One open connection: the pipe and the event its overlapped calls signal.
struct Connection {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    HidAttributes attributes;
};

// Waits for an overlapped call on the connection to end within waitMs; a
// call still running then is cancelled, and whatever it brought before the
// cancellation counts. TRUE with the byte count, or FALSE with the error.
BOOL finish(const Connection& connection, OVERLAPPED& overlapped, DWORD waitMs, DWORD& count, DWORD& error) {
    if (::WaitForSingleObject(connection.event, waitMs) != WAIT_OBJECT_0) ::CancelIo(connection.pipe);
    const BOOL done = ::GetOverlappedResult(connection.pipe, &overlapped, &count, TRUE);
    error = done ? ERROR_SUCCESS : ::GetLastError();
    return done;
}

// Reads and drops the rest of a message longer than the buffer.
bool skipRest(const Connection& connection) {
    char scratch[64];
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = connection.event;
        DWORD count = 0;
        DWORD error = ERROR_SUCCESS;
        if (!::ReadFile(connection.pipe, scratch, sizeof scratch, nullptr, &overlapped)) {
            error = ::GetLastError();
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return false;
        }
        // The rest is in the pipe already: the read ends at once.
        if (finish(connection, overlapped, kAttributeWaitMs, count, error)) return true;
        if (error != ERROR_MORE_DATA) return false;
    }
}

// One whole message from the device within waitMs. Callers pass a buffer one
// byte longer than what they expect, so that a longer message shows as such.
Message receiveMessage(const Connection& connection, std::uint8_t* buffer, std::size_t capacity, DWORD waitMs) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = connection.event;
    DWORD count = 0;
    DWORD error = ERROR_SUCCESS;
    if (!::ReadFile(connection.pipe, buffer, static_cast<DWORD>(capacity), nullptr, &overlapped)) {
        error = ::GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return {Message::Closed, 0};
    }
    if (finish(connection, overlapped, waitMs, count, error)) return {Message::Arrived, count};
    if (error == ERROR_OPERATION_ABORTED) return {Message::TimedOut, 0};
    if (error != ERROR_MORE_DATA) return {Message::Closed, 0};
    if (!skipRest(connection)) return {Message::Closed, 0};
    return {Message::Arrived, capacity + 1};
}

// A connection to the pipe, waiting once for a free instance when all are
// taken; INVALID_HANDLE_VALUE when there is none. The device may identify
// its host but never act in its name.
HANDLE connectTo(const std::string& pipe) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HANDLE handle =
            ::CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | pipe_entry::kPipeClientSecurity, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeA(pipe.c_str(), kBusyWaitMs)) break;
    }
    return INVALID_HANDLE_VALUE;
}

void closeConnection(Connection& connection) {
    if (connection.pipe != INVALID_HANDLE_VALUE) ::CloseHandle(connection.pipe);
    if (connection.event != nullptr) ::CloseHandle(connection.event);
    connection.pipe = INVALID_HANDLE_VALUE;
    connection.event = nullptr;
}

class VirtualHidPlatform final : public HidPlatform {
public:
    explicit VirtualHidPlatform(std::string directory) : directory_(std::move(directory)) {}

    // Every entry of the directory, in walk order (virtual_interfaces.h);
    // opening tells the files that name a pipe from the rest.
    WalkEnd walkInterfaces(const InterfaceVisitor& visit) override {
        DWORD error = ERROR_SUCCESS;
        const std::vector<std::string> entries = directoryEntries(directory_, error);
        if (error != ERROR_SUCCESS) return {false, -1, windowsError(error, directory_)};
        for (const std::string& entry : entries)
            if (visit(directory_ + "\\" + entry)) break;
        return {};
    }

    HidHandle openDevice(const std::string& path) override { return openInterface(path); }

    bool attributes(HidHandle device, HidAttributes& out) override {
        std::lock_guard<Section> guard(lock_);
        const auto known = connections_.find(device);
        if (known == connections_.end()) return false;
        out = known->second.attributes;
        return true;
    }

    // Each open is a connection of its own, which receives the input
    // reports sent from now on.
    HidHandle openReadHandle(const std::string& path) override { return openInterface(path); }

    bool write(HidHandle device, const std::uint8_t* report) override {
        Connection connection;
        if (!find(device, connection)) {
            setError(windowsError(ERROR_INVALID_HANDLE, {}));
            return false;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = connection.event;
        if (!::WriteFile(connection.pipe, report, kReportSize, nullptr, &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            setError(windowsError(::GetLastError(), {}));
            return false;
        }
        DWORD count = 0;
        DWORD error = ERROR_SUCCESS;
        if (finish(connection, overlapped, kSendWaitMs, count, error) && count == static_cast<DWORD>(kReportSize))
            return true;
        setError(error == ERROR_OPERATION_ABORTED ? failure(error, "the device took no report for 1 s", {})
                                                  : windowsError(error, {}));
        return false;
    }

    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        Connection connection;
        if (!find(readHandle, connection)) {
            setError(windowsError(ERROR_INVALID_HANDLE, {}));
            return ReadOutcome::Failed;
        }
        const std::uint32_t start = monotonicMilliseconds();
        const DWORD wait = static_cast<DWORD>(std::max(waitMs, 0));
        const ReadOutcome outcome = virtual_hid::readReport(
            [&](std::uint8_t* message, std::size_t capacity) {
                return receiveMessage(connection, message, capacity, remainingMs(start, wait));
            },
            report);
        if (outcome == ReadOutcome::Failed)
            setError(failure(ERROR_BROKEN_PIPE, "the device closed its connection", {}));
        return outcome;
    }

    // Nothing is left pending: every read ends inside read().
    void cancel(HidHandle) override {}

    // Every interface of the directory shares one lock: the directory.
    std::string lockName(const std::string&) override { return directory_; }

    std::string where() const override { return " in " + directory_ + " (NORVIK_VIRTUAL_HID_DIR)"; }

    SystemError lastError() const override {
        std::lock_guard<Section> guard(lock_);
        return lastError_;
    }

    void close(HidHandle handle) override {
        if (handle == kNoHandle) return;
        std::lock_guard<Section> guard(lock_);
        const auto known = connections_.find(handle);
        if (known == connections_.end()) return;
        closeConnection(known->second);
        connections_.erase(known);
    }

private:
    // A connection that has greeted with its attributes, or kNoHandle: an
    // entry that names no pipe of this machine, a pipe nobody serves, a
    // silent device, or a greeting of the wrong length.
    HidHandle openInterface(const std::string& path) {
        const std::string pipe = pipeOfEntry(path);
        if (pipe.empty()) {
            setError(failure(ERROR_INVALID_DATA, "the entry names no pipe of this machine", path));
            return kNoHandle;
        }
        Connection connection;
        connection.pipe = connectTo(pipe);
        if (connection.pipe == INVALID_HANDLE_VALUE) {
            setError(windowsError(::GetLastError(), pipe));
            return kNoHandle;
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        connection.event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (connection.event == nullptr || !::SetNamedPipeHandleState(connection.pipe, &mode, nullptr, nullptr)) {
            setError(windowsError(::GetLastError(), pipe));
            closeConnection(connection);
            return kNoHandle;
        }
        std::uint8_t greeting[kAttributeSize + 1];
        const Message got = receiveMessage(connection, greeting, sizeof greeting, kAttributeWaitMs);
        if (got.kind != Message::Arrived || got.length != kAttributeSize) {
            setError(failure(ERROR_INVALID_DATA, "no 4-byte greeting came within 1 s", pipe));
            closeConnection(connection);
            return kNoHandle;
        }
        connection.attributes.vendorId = static_cast<std::uint16_t>(greeting[0] | greeting[1] << 8);
        connection.attributes.productId = static_cast<std::uint16_t>(greeting[2] | greeting[3] << 8);
        const HidHandle handle = reinterpret_cast<HidHandle>(connection.pipe);
        std::lock_guard<Section> guard(lock_);
        connections_[handle] = connection;
        return handle;
    }

    void setError(SystemError error) {
        std::lock_guard<Section> guard(lock_);
        lastError_ = std::move(error);
    }

    bool find(HidHandle handle, Connection& out) {
        std::lock_guard<Section> guard(lock_);
        const auto known = connections_.find(handle);
        if (known == connections_.end()) return false;
        out = known->second;
        return true;
    }

    const std::string directory_;
    mutable Section lock_;
    std::map<HidHandle, Connection> connections_;
    SystemError lastError_;
};

}  // namespace

HidPlatform& virtualHidPlatform(const std::string& directory) {
    return virtual_hid::backendFor<VirtualHidPlatform, Section>(directory);
}

}  // namespace norvik::link
