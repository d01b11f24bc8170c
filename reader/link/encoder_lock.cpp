/*
 * Remembers which named lock is held, so that acquiring it again returns Taken without asking the
 * platform.
 */
#include "link/encoder_lock.h"

namespace norvik::link {

LockOutcome EncoderLock::acquire(const std::string& name, int waitMs, SystemError& error) {
    // Holds are not counted: one release drops the lock after any number of acquires.
    if (held_ && name == name_) return LockOutcome::Taken;
    release();
    std::intptr_t handle = kNotHeld;
    const LockOutcome outcome = takeEncoderLock(name, waitMs, handle, error);
    if (outcome == LockOutcome::Taken) {
        name_ = name;
        handle_ = handle;
        held_ = true;
    }
    return outcome;
}

void EncoderLock::release() {
    if (held_) dropEncoderLock(handle_);
    held_ = false;
    handle_ = kNotHeld;
    name_.clear();
}

}  // namespace norvik::link
