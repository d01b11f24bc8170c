// What the POSIX backends (hidraw, the virtual sockets) remember of the file
// a handle was opened on, so that a connection kept from one export to the
// next is used again only while it still reaches the device at its path.
#pragma once

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

#include <optional>
#include <string>

namespace norvik::link {

// A file by its identity, not its name: a node or socket file made anew at
// the same path (a device plugged in again, a simulator restarted) differs.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t represents = 0;  // the device number of a device node

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && represents == other.represents;
    }
};

inline FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_rdev}; }

// The file at `path` now; std::nullopt when there is none.
inline std::optional<FileIdentity> fileAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityOf(info);
}

// The file an open descriptor refers to.
inline std::optional<FileIdentity> fileOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identityOf(info);
}

// The device went away (hidraw: POLLHUP with POLLERR) or closed its side (a
// socket: POLLHUP, POLLRDHUP), or the descriptor is no longer open.
inline bool hungUp(int fd) {
    pollfd waiting{fd, POLLRDHUP, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 || (waiting.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

// A handle opened on `opened` still serves `path`: the same file is there
// and the handle has not hung up.
inline bool stillServesPath(const std::optional<FileIdentity>& opened, int fd, const std::string& path) {
    return opened && fileAt(path) == opened && !hungUp(fd);
}

}  // namespace norvik::link
