// Counts the handles this process opens on encoders, to show how often the
// library connects: hidraw nodes opened (the encoder lock's own non-blocking
// open of the node for its flock left out) and connections made to the
// sockets of the virtual HID directory given. It replaces open() and
// connect() for the whole program that links it, passing every call on:
// link it only into the tests and benchmarks that count.
#pragma once

#include <string>

namespace norvik::test {

// Connections to sockets under `directory` count from now on (none before).
void countConnectionsUnder(const std::string& directory);

// Handles opened so far: two for each connect (device and read handle).
int handleOpens();

}  // namespace norvik::test
