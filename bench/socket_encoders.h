// Virtual HID interfaces in a fresh directory, served by a thread of this
// process: `others` devices that greet as something else, then the encoder
// (the firmware model). The directory goes when the object does.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encoder_model.h"
#include "socket_transport.h"
#include "virtual_hid_server.h"

namespace norvik::bench {

class SocketEncoders {
public:
    explicit SocketEncoders(int others);
    ~SocketEncoders();
    SocketEncoders(const SocketEncoders&) = delete;
    SocketEncoders& operator=(const SocketEncoders&) = delete;

    // Empty when the directory or a socket could not be made.
    const std::string& error() const { return error_; }
    const std::string& directory() const { return directory_; }

private:
    void serve();

    std::string directory_;
    std::string error_;
    sim::EncoderModel model_;
    std::vector<std::unique_ptr<sim::SocketTransport>> transports_;
    std::vector<std::unique_ptr<sim::VirtualHidServer>> servers_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace norvik::bench
