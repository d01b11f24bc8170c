#include "virtual_hid_server.h"

#include <cstring>
#include <utility>
#include <vector>

namespace norvik::sim {

VirtualHidServer::VirtualHidServer(HidTransport& transport, std::uint16_t vendorId, std::uint16_t productId,
                                   Device device)
    : transport_(transport),
      greeting_{static_cast<std::uint8_t>(vendorId & 0xFF), static_cast<std::uint8_t>(vendorId >> 8),
                static_cast<std::uint8_t>(productId & 0xFF), static_cast<std::uint8_t>(productId >> 8)},
      device_(std::move(device)) {}

VirtualHidServer::~VirtualHidServer() { unplug(); }

bool VirtualHidServer::plug(std::string& error) { return plugged() || transport_.listen(error); }

void VirtualHidServer::unplug() {
    delayed_.clear();  // an encoder pulled out answers nothing more
    connections_.clear();
    transport_.stop();
}

void VirtualHidServer::sendDue() {
    for (const Report& input : delayed_.takeDue()) broadcast(input);
}

bool VirtualHidServer::accepted(Connection connection) {
    if (connections_.size() >= kMaxConnections) return false;
    if (!transport_.send(connection, greeting_.data(), greeting_.size())) return false;
    connections_.insert(connection);
    return true;
}

// A message of any other length is not an output report.
void VirtualHidServer::received(Connection connection, const std::uint8_t* data, std::size_t size) {
    Report output;
    if (connections_.count(connection) == 0 || size != output.size()) return;
    std::memcpy(output.data(), data, output.size());
    const std::optional<Report> input = device_(output);
    if (!input) return;
    if (delayed_.active()) {
        delayed_.hold(*input);
    } else {
        broadcast(*input);
    }
}

void VirtualHidServer::closed(Connection connection) { connections_.erase(connection); }

void VirtualHidServer::broadcast(const Report& input) {
    std::vector<Connection> broken;
    for (const Connection connection : connections_)
        if (!transport_.send(connection, input.data(), input.size())) broken.push_back(connection);
    for (const Connection connection : broken) {
        connections_.erase(connection);
        transport_.close(connection);
    }
}

}  // namespace norvik::sim
