// What the agent needs of the operating system around its sockets: how a
// listening port is shared, who holds a port that is taken, and how many
// descriptors the process has to spare. Linux and Windows each answer in
// their own file.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace norvik::agent::platform {

// Set before bind: a restarted agent binds its port at once although the
// connections of the last one linger (TIME_WAIT), and no other program can
// bind it while the agent listens.
void preparePortForListening(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& code);

// True when bind failed because something else listens on the port.
bool isPortTaken(const boost::system::error_code& code);

// The program that listens on the loopback port, in words ("norvik-agent
// (process 4242)"), where the system tells; std::nullopt otherwise.
std::optional<std::string> portHolder(std::uint16_t port);

// Where the user can look the holder up himself.
std::string portHolderCommand(std::uint16_t port);

// Descriptors the process may still open under its limit; std::nullopt
// when the system sets no such limit.
std::optional<std::size_t> spareDescriptors();

}  // namespace norvik::agent::platform
