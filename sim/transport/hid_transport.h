// How a virtual HID interface meets the hosts that open it: a listening
// address and the connections made to it, each carrying whole messages (a
// Unix-domain SOCK_SEQPACKET socket on Linux, a message-mode named pipe on
// Windows). The device's behaviour (greeting, reports, replies to every
// connection) is the server's (virtual_hid_server.h); a transport only moves
// messages and reports what happened to the server through Events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvik::sim {

class HidTransport {
public:
    using Connection = std::uint64_t;

    // What the transport reports, in the order it happened.
    class Events {
    public:
        virtual ~Events() = default;
        // A new connection; false closes it again at once (the host sees the
        // hang-up).
        virtual bool accepted(Connection connection) = 0;
        // One whole message from a host (of any length, empty included).
        virtual void received(Connection connection, const std::uint8_t* data, std::size_t size) = 0;
        // The host closed its end, or the connection broke.
        virtual void closed(Connection connection) = 0;
    };

    virtual ~HidTransport() = default;

    // Starts listening at the address; false with a reason in words. An
    // address left by a process that is gone is taken over.
    virtual bool listen(std::string& error) = 0;
    // Closes every connection and the listener and removes the address, so
    // that the next connect no longer finds it.
    virtual void stop() = 0;
    virtual bool listening() const = 0;
    // Where hosts find the interface: the socket's path, the pipe's entry.
    virtual const std::string& address() const = 0;

    // One message to one connection, without waiting: a full queue drops it,
    // as a HID stack drops reports for a handle nobody reads. False when the
    // connection is broken (the caller closes it).
    virtual bool send(Connection connection, const std::uint8_t* data, std::size_t size) = 0;
    // Closes one connection from the device's side.
    virtual void close(Connection connection) = 0;
};

}  // namespace norvik::sim
