// The cross-process lock of one encoder. Every process that uses the
// library takes it for the whole of an export, so that two programs sharing
// an encoder never send between each other's command and reply (each would
// read the other's replies: an encoder answers every open handle). It is
// advisory: hidraw and the virtual HID lock a file with flock (the device
// node; the interface directory), Windows a named mutex derived from the
// device path. The kernel drops it when its holder ends.
#pragma once

#include <cstdint>
#include <string>

#include "link/platform/system_error.h"

namespace norvik::link {

// Longer than the longest export holds it (four exchanges of 2000 ms): a
// lock still busy after this is held by a process that is stuck.
constexpr int kEncoderLockWaitMs = 15000;

enum class LockOutcome {
    Taken,        // held now
    Busy,         // another process held it for the whole wait
    Unavailable,  // this system cannot lock it (no such file, no flock): go on unlocked
};

// The platform's part: take the lock named `name` within waitMs, or drop it.
// Busy and Unavailable keep the system's reason in `error`.
LockOutcome takeEncoderLock(const std::string& name, int waitMs, std::intptr_t& handle, SystemError& error);
void dropEncoderLock(std::intptr_t handle);

class EncoderLock {
public:
    EncoderLock() = default;
    EncoderLock(const EncoderLock&) = delete;
    EncoderLock& operator=(const EncoderLock&) = delete;
    ~EncoderLock() { release(); }

    // Holds the lock of `name` afterwards unless it was Busy; the lock of
    // another name is dropped first, so a process never holds two. Waits
    // at most waitMs for a busy lock; Busy and Unavailable set `error`.
    LockOutcome acquire(const std::string& name, int waitMs, SystemError& error);
    void release();

private:
    std::string name_;
    std::intptr_t handle_ = kNotHeld;
    bool held_ = false;
    static constexpr std::intptr_t kNotHeld = -1;
};

}  // namespace norvik::link
