// The encoder lock on Linux: flock on the device node (hidraw) or on the
// interface directory (virtual HID), through a descriptor of its own so that
// closing the device or read handle never drops it.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "link/encoder_lock.h"
#include "link/platform/monotonic_clock.h"
#include "link/platform/system_error.h"

namespace norvik::link {
namespace {

constexpr long kRetryNanoseconds = 1000000;  // 1 ms between tries

void pause() {
    const timespec step{0, kRetryNanoseconds};
    ::nanosleep(&step, nullptr);
}

}  // namespace

// flock has no timed wait, so a busy lock is tried again every millisecond
// until waitMs have passed.
LockOutcome takeEncoderLock(const std::string& name, int waitMs, std::intptr_t& handle, SystemError& error) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errnoError(errno, name);
        return LockOutcome::Unavailable;
    }
    const std::uint32_t start = monotonicMilliseconds();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle = fd;
            return LockOutcome::Taken;
        }
        const int failed = errno;
        const bool busy = failed == EWOULDBLOCK || failed == EINTR;
        if (!busy || monotonicMilliseconds() - start >= static_cast<std::uint32_t>(waitMs)) {
            ::close(fd);
            error = errnoError(failed, name);
            return busy ? LockOutcome::Busy : LockOutcome::Unavailable;
        }
        pause();
    }
}

void dropEncoderLock(std::intptr_t handle) {
    // Closing the only descriptor of the open file releases its flock.
    ::close(static_cast<int>(handle));
}

}  // namespace norvik::link
