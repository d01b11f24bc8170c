// The named-pipe form of a virtual HID interface (Windows): a message-mode
// named pipe, one pipe instance per connection, and a file in the virtual
// HID directory (the interface's entry) that holds the pipe's name, since
// the pipe namespace cannot be listed everywhere (wine cannot).
//
// Every pipe instance reports to one I/O completion port: the owner's loop
// calls wait(), which serves one completion and reports to the server, and
// other threads wake the loop with post().
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hid_transport.h"

namespace norvik::sim {

class PipeTransport final : public HidTransport {
public:
    // `entry`: the interface's file in the virtual HID directory.
    explicit PipeTransport(std::string entry);
    ~PipeTransport() override;
    PipeTransport(const PipeTransport&) = delete;
    PipeTransport& operator=(const PipeTransport&) = delete;

    // Creates the first pipe instance, then the entry naming it. An entry
    // whose pipe nobody serves any more is replaced.
    bool listen(std::string& error) override;
    void stop() override;
    bool listening() const override { return listening_; }
    const std::string& address() const override { return entry_; }
    bool send(Connection connection, const std::uint8_t* data, std::size_t size) override;
    void close(Connection connection) override;

    // Waits at most timeoutMs (-1: for ever) for one completion and serves
    // it. The value given to post() when that is what came, else 0.
    std::uintptr_t wait(int timeoutMs, Events& events);
    // Wakes wait() with `value` (not 0); from any thread.
    void post(std::uintptr_t value);
    // False when the completion port could not be made.
    bool ready() const { return port_ != nullptr; }

    struct Pipe;

private:
    bool openInstance(bool first, std::string& error);
    void startRead(Pipe& pipe, Events* events);
    bool startWrite(Pipe& pipe);
    void completed(Pipe& pipe, int kind, bool ok, DWORD error, DWORD bytes, Events& events);
    void connectedListener(Pipe& pipe, Events& events);
    void brokenConnection(Pipe& pipe, Events* events);
    void release(Pipe& pipe);

    const std::string entry_;
    std::string pipeName_;
    HANDLE port_ = nullptr;
    bool listening_ = false;
    Connection listener_ = 0;  // the instance waiting for the next host; 0 = none
    Connection next_ = 1;
    std::map<Connection, std::unique_ptr<Pipe>> pipes_;
};

}  // namespace norvik::sim
