/*
 * Answers the agent's socket questions on Linux, mostly from the /proc file system. Naming the
 * holder of a port takes two steps: the kernel's TCP tables give the inode and user of the
 * listening sockets, then the descriptor links of the running processes are searched for those
 * inodes. When no process that can be read has the socket open, the answer falls back to the user
 * who owns it. No state is kept between calls.
 */
#include "platform/sockets.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace norvik::agent::platform {

namespace {

constexpr const char* kListenState = "0A";  // TCP_LISTEN in /proc/net/tcp
constexpr std::array<const char*, 2> kSocketTables{"/proc/net/tcp", "/proc/net/tcp6"};

struct Listener {
    // Stays text because it is only pasted into the link name that /proc shows for a socket, such
    // as socket:[48213].
    std::string inode;
    unsigned long uid = 0;
};

// The listening sockets of the port: "sl local rem st tx:rx tr:when retr uid timeout inode".
std::vector<Listener> listenersOf(std::uint16_t port) {
    std::vector<Listener> found;
    for (const char* table : kSocketTables) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, timeout;
            Listener listener;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> listener.uid >>
                  timeout >> listener.inode)) {
                continue;
            }
            const std::size_t colon = local.rfind(':');
            if (colon == std::string::npos || state != kListenState) continue;
            // The port is the hexadecimal part after the colon: 0100007F:1F90 gives 0x1F90, which
            // is 8080.
            if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
            found.push_back(listener);
        }
    }
    return found;
}

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process that has the socket open, among those this user may look into.
std::optional<std::string> processWithSocket(const std::set<std::string>& links) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return std::nullopt;
    std::optional<std::string> holder;
    while (const dirent* process = ::readdir(processes)) {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fdFolder = "/proc/" + pid + "/fd";
        DIR* descriptors = ::opendir(fdFolder.c_str());
        // The folder of another user's process cannot be opened without privileges, and a process
        // may have ended since it was listed; both are passed over.
        if (descriptors == nullptr) continue;
        while (const dirent* fd = ::readdir(descriptors)) {
            std::array<char, 64> target{};
            const std::string link = fdFolder + "/" + fd->d_name;
            const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
            // readlink() writes no terminating zero, so the text is built from the returned
            // length.
            if (length > 0 && links.count(std::string(target.data(), static_cast<std::size_t>(length))) != 0) {
                holder = readFirstLine("/proc/" + pid + "/comm") + " (process " + pid + ")";
                break;
            }
        }
        ::closedir(descriptors);
        // Checked only after the descriptor folder is closed, so that leaving early leaks no
        // handle.
        if (holder) break;
    }
    ::closedir(processes);
    return holder;
}

std::string userName(unsigned long uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 1024> buffer{};
    // getpwuid_r() also returns 0 when no user has this uid and then leaves found null, so both
    // are checked.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

}  // namespace

void preparePortForListening(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& code) {
    // Linux never lets two sockets listen on one port with this option; it
    // only lets the port be bound again while old connections linger.
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), code);
}

bool isPortTaken(const boost::system::error_code& code) { return code == boost::asio::error::address_in_use; }

std::optional<std::string> portHolder(std::uint16_t port) {
    const std::vector<Listener> listeners = listenersOf(port);
    if (listeners.empty()) return std::nullopt;
    std::set<std::string> links;
    for (const Listener& listener : listeners) links.insert("socket:[" + listener.inode + "]");
    // The process is the better answer; the user is named only when the search finds none.
    if (auto holder = processWithSocket(links)) return holder;
    return "a program of user " + userName(listeners.front().uid);
}

std::string portHolderCommand(std::uint16_t port) { return "ss -ltnp 'sport = :" + std::to_string(port) + "'"; }

std::optional<std::size_t> spareDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    std::size_t open = 0;
    if (DIR* descriptors = ::opendir("/proc/self/fd")) {
        // The folder also lists the descriptor opened to read it, so the spare count comes out one
        // low rather than high.
        while (const dirent* entry = ::readdir(descriptors)) {
            if (entry->d_name[0] != '.') ++open;
        }
        ::closedir(descriptors);
    }
    const auto allowed = static_cast<std::size_t>(limit.rlim_cur);
    // The limit can be lowered below what is already open; the unsigned subtraction would then
    // wrap to a huge number.
    return allowed > open ? allowed - open : 0;
}

}  // namespace norvik::agent::platform
