// A virtual HID device over a transport (hid_transport.h): every connection
// is greeted with the 4-byte attribute message, every 20-byte output report
// goes to the device function, and each input report it returns is sent to
// every connection open at that moment, as a HID stack queues input reports
// for every open handle.
//
// Single-threaded: the owner's loop waits on the transport, which reports
// to the server, and calls sendDue() when dueInMs() has passed.
//
// At most kMaxConnections connections are open at once: a client beyond them
// is accepted and closed at once, so it sees the hang-up instead of waiting.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "delayed_replies.h"
#include "hid_transport.h"

namespace norvik::sim {

class VirtualHidServer final : public HidTransport::Events {
public:
    using Report = std::array<std::uint8_t, 20>;
    using Device = std::function<std::optional<Report>(const Report& output)>;
    using Connection = HidTransport::Connection;

    static constexpr std::size_t kMaxConnections = 64;

    VirtualHidServer(HidTransport& transport, std::uint16_t vendorId, std::uint16_t productId, Device device);
    ~VirtualHidServer() override;
    VirtualHidServer(const VirtualHidServer&) = delete;
    VirtualHidServer& operator=(const VirtualHidServer&) = delete;

    // Listens at the transport's address; false with a reason on failure.
    bool plug(std::string& error);
    // Closes every connection and the listener and removes the address,
    // like an encoder pulled out: the next connect no longer finds it.
    void unplug();
    bool plugged() const { return transport_.listening(); }
    const std::string& address() const { return transport_.address(); }
    // Input reports go out this long after their output report (0 = at
    // once), to every connection open when they are due.
    void setReplyDelay(std::chrono::milliseconds delay) { delayed_.setDelay(delay); }

    // How long the owner may wait before sendDue(): -1 when nothing is held.
    int dueInMs() const { return delayed_.dueInMs(); }
    // Sends the held input reports whose time has come.
    void sendDue();

    // HidTransport::Events
    bool accepted(Connection connection) override;
    void received(Connection connection, const std::uint8_t* data, std::size_t size) override;
    void closed(Connection connection) override;

private:
    void broadcast(const Report& input);

    HidTransport& transport_;
    const std::array<std::uint8_t, 4> greeting_;
    const Device device_;
    std::set<Connection> connections_;
    DelayedReplies delayed_;
};

}  // namespace norvik::sim
