// norvik-encoder-sim on Linux: the socket form, one poll loop over the stop
// signals, the interface's descriptors and standard input.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "simulator_host.h"
#include "socket_transport.h"
#include "stop_signals.h"

namespace norvik::sim {

const char* const kPathSeparators = "/";

namespace {

// /dev/null (or a closed descriptor) on standard input means nobody will type
// commands: its end must not stop the simulator.
bool standardInputIsLive() {
    struct stat input {};
    struct stat null {};
    if (::fstat(STDIN_FILENO, &input) != 0) return false;
    if (::stat("/dev/null", &null) == 0 && S_ISCHR(input.st_mode) && input.st_rdev == null.st_rdev) return false;
    return true;
}

// False at the end of input.
bool readAvailable(LineReader& input) {
    char chunk[512];
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
        input.end();
        return false;
    }
    input.feed(chunk, static_cast<std::size_t>(got));
    return true;
}

// The smaller of two poll time-outs, -1 being for ever.
int sooner(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

class PosixHost final : public SimulatorHost {
public:
    PosixHost(std::string path, int signals) : transport_(std::move(path)), signals_(signals) {}
    ~PosixHost() override { ::close(signals_); }
    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    HidTransport& transport() override { return transport_; }

    // Signals, the virtual HID interface, then standard input (its commands
    // may close and open the interface's descriptors, so they come after
    // the interface has had its turn).
    void serve(VirtualHidServer& server, LineReader& input) override {
        const bool readInput = standardInputIsLive();
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({signals_, POLLIN, 0});
            fds.push_back({readInput ? STDIN_FILENO : -1, POLLIN, 0});
            transport_.appendPollFds(fds);
            if (::poll(fds.data(), fds.size(), sooner(transport_.pollTimeoutMs(), server.dueInMs())) < 0) {
                if (errno == EINTR) continue;
                std::cerr << "norvik-encoder-sim: poll: " << std::strerror(errno) << "\n";
                return;
            }
            if (fds[0].revents != 0) return;
            transport_.service(fds.data() + 2, fds.size() - 2, server);
            server.sendDue();
            if (fds[1].revents != 0 && !readAvailable(input)) return;
        }
    }

private:
    SocketTransport transport_;
    const int signals_;
};

}  // namespace

std::unique_ptr<SimulatorHost> makeSimulatorHost(const std::string& directory, const std::string& name,
                                                 std::string& error) {
    // A reader of standard output that goes away must not end the simulator.
    ::signal(SIGPIPE, SIG_IGN);
    const int signals = stopSignalDescriptor();
    if (signals < 0) {
        error = std::string("cannot watch signals: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixHost>(directory + "/" + name, signals);
}

}  // namespace norvik::sim
