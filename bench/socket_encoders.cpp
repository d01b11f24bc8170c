/*
 * Runs a set of virtual HID interfaces inside the benchmark's own process. The constructor makes a
 * directory, plugs one server per socket and then starts a single thread, which polls the sockets
 * and passes their events to the servers. The destructor wakes that thread through a pipe and
 * waits for it before it unplugs the servers and removes the directory.
 */
#include "socket_encoders.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace norvik::bench {
namespace {
constexpr std::uint16_t kOtherVendor = 0x1234;
constexpr std::uint16_t kEncoderVendor = 0x10C4;
constexpr std::uint16_t kEncoderProduct = 0x83CD;
}  // namespace

SocketEncoders::SocketEncoders(int others) {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::pipe(wake_) != 0) {
        error_ = "no temporary directory";
        return;
    }
    directory_ = pattern;
    // Names in walk order: if000, if001, ..., the encoder last.
    for (int i = 0; i <= others; ++i) {
        // Three digits keep byte order equal to number order: with others = 127 the encoder is
        // if127, the 128th name.
        char name[16];
        std::snprintf(name, sizeof name, "/if%03d", i);
        const bool encoder = i == others;
        sim::VirtualHidServer::Device device;
        if (encoder) device = [this](const sim::Report& command) { return model_.handle(command); };
        else device = [](const sim::Report&) { return std::optional<sim::Report>(); };
        transports_.push_back(std::make_unique<sim::SocketTransport>(directory_ + name));
        servers_.push_back(std::make_unique<sim::VirtualHidServer>(
            *transports_.back(), encoder ? kEncoderVendor : kOtherVendor, encoder ? kEncoderProduct : 1, device));
        if (!servers_.back()->plug(error_)) return;
    }
    // Started last, as serve reads the vectors without a lock and they must not change any more.
    thread_ = std::thread([this] { serve(); });
}

SocketEncoders::~SocketEncoders() {
    if (thread_.joinable()) {
        const char stop = 0;
        if (::write(wake_[1], &stop, 1) == 1) thread_.join();
        else thread_.detach();
    }
    for (auto& server : servers_) server->unplug();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
}

void SocketEncoders::serve() {
    std::vector<pollfd> fds;
    // The extra entry marks the end, so transport s owns the entries from firsts[s] up to firsts[s
    // + 1]; two transports with 1 and 2 descriptors give 1, 2, 4.
    std::vector<std::size_t> firsts(servers_.size() + 1);
    for (;;) {
        fds.assign(1, pollfd{wake_[0], POLLIN, 0});
        for (std::size_t s = 0; s < servers_.size(); ++s) {
            firsts[s] = fds.size();
            transports_[s]->appendPollFds(fds);
        }
        firsts[servers_.size()] = fds.size();
        // A signal can interrupt poll; the round is then started afresh.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) return;
        for (std::size_t s = 0; s < servers_.size(); ++s)
            transports_[s]->service(fds.data() + firsts[s], firsts[s + 1] - firsts[s], *servers_[s]);
    }
}

}  // namespace norvik::bench
