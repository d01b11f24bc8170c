// The placement events of /v1/events: a request upgraded to a WebSocket
// that carries every event of the watch to one page, or a refused upgrade
// closed at once with a close code the page can read. The WebSocket code
// stays in event_stream.cpp.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "http_message.h"
#include "server_shared.h"

namespace norvik::agent {

// Accepts the upgrade `request` on `socket` and joins the page to the events.
void openEventStream(boost::asio::ip::tcp::socket socket, std::shared_ptr<Server::Shared> shared,
                     std::unique_ptr<ConnectionSlot> slot, const Request& request);

// Accepts the upgrade and closes it at once with `code` (closeCode() of
// the refusal) and `reason`; `offeredEvents`: the page offered the events'
// protocol, which the answer then names.
void refuseEventStream(boost::asio::ip::tcp::socket socket, std::shared_ptr<Server::Shared> shared,
                       std::unique_ptr<ConnectionSlot> slot, const Request& request, std::uint16_t code,
                       std::string reason, bool offeredEvents);

}  // namespace norvik::agent
