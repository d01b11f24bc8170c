#include "stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>

namespace norvik::sim {

int stopSignalDescriptor() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    if (::sigprocmask(SIG_BLOCK, &stopping, nullptr) != 0) return -1;
    return ::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace norvik::sim
