// The definitions below replace the C library's: its inline wrappers and
// large-file renames must not stand in their way.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include "support/open_count.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace norvik::test {
namespace {

constexpr const char* kHidrawPrefix = "/dev/hidraw";

std::atomic<int> opens{0};
// Written once, before the counted calls; a socket path fits sun_path.
char directoryPrefix[sizeof(sockaddr_un::sun_path)] = {};

bool startsWith(const char* text, const char* prefix) {
    return *prefix != '\0' && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void noteOpen(const char* path, int flags) {
    if (path != nullptr && startsWith(path, kHidrawPrefix) && (flags & O_NONBLOCK) == 0) ++opens;
}

void noteConnect(const sockaddr* address, socklen_t length) {
    if (address == nullptr || address->sa_family != AF_UNIX || length <= sizeof(sa_family_t)) return;
    const auto* local = reinterpret_cast<const sockaddr_un*>(address);
    if (startsWith(local->sun_path, directoryPrefix)) ++opens;
}

// The mode argument exists only with O_CREAT or O_TMPFILE.
mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                       : 0;
}

using OpenCall = int (*)(const char*, int, ...);

int realOpen(const char* path, int flags, mode_t mode) {
    static const auto next = reinterpret_cast<OpenCall>(::dlsym(RTLD_NEXT, "open64"));
    return next(path, flags, mode);
}

}  // namespace

void countConnectionsUnder(const std::string& directory) {
    const std::string prefix = directory + "/";
    std::strncpy(directoryPrefix, prefix.c_str(), sizeof directoryPrefix - 1);
}

int handleOpens() { return opens.load(); }

}  // namespace norvik::test

using norvik::test::modeOf;
using norvik::test::noteConnect;
using norvik::test::noteOpen;
using norvik::test::realOpen;

// Every name under which a program reaches open(): fortified calls with
// flags unknown at compile time go to the __open*_2 forms.
extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    noteOpen(path, flags);
    return realOpen(path, flags, mode);
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int __open_2(const char* path, int flags) {
    noteOpen(path, flags);
    return realOpen(path, flags, 0);
}

int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

int connect(int fd, const sockaddr* address, socklen_t length) {
    using ConnectCall = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<ConnectCall>(::dlsym(RTLD_NEXT, "connect"));
    noteConnect(address, length);
    return next(fd, address, length);
}

}  // extern "C"
