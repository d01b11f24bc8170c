// The platform's part of norvik-encoder-sim: the transport of its virtual HID
// interface, standard input and the requests to stop (SIGINT and SIGTERM on
// Linux, Ctrl+C and the console's close on Windows).
#pragma once

#include <memory>
#include <string>

#include "hid_transport.h"
#include "line_reader.h"
#include "virtual_hid_server.h"

namespace norvik::sim {

class SimulatorHost {
public:
    virtual ~SimulatorHost() = default;

    // The transport of the interface; the server is made on it.
    virtual HidTransport& transport() = 0;
    // Serves the server, and standard input's lines unless it is the null
    // device (a program started in the background), until a stop request or
    // the end of standard input.
    virtual void serve(VirtualHidServer& server, LineReader& input) = 0;
};

// The characters that separate folders in a path on this platform.
extern const char* const kPathSeparators;

// A host for the interface `name` in the virtual HID `directory`, or null
// with a reason.
std::unique_ptr<SimulatorHost> makeSimulatorHost(const std::string& directory, const std::string& name,
                                                 std::string& error);

}  // namespace norvik::sim
