// The one lock that serialises the exports: the command and reply buffers of
// the link are shared. It is recursive, so that an export called on the same
// thread while a host answers the clock question (inside an export) still
// works. A BasicLockable: callers take it with std::lock_guard.
#pragma once

#include <mutex>  // std::lock_guard, and the lock itself outside Windows

namespace norvik::link {

class ExportLock {
public:
    ExportLock();
    ~ExportLock();
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

    void lock();
    void unlock();

private:
#if defined(_WIN32)
    // The platform's own recursive lock: the C++ runtime's mutexes bring in
    // a threads library that imports functions Windows XP does not have.
    // Storage for a CRITICAL_SECTION, kept opaque so that <windows.h> stays
    // out of every file that takes the lock.
    static constexpr unsigned kSectionBytes = sizeof(void*) == 8 ? 40 : 24;
    alignas(void*) unsigned char section_[kSectionBytes];
#else
    std::recursive_mutex mutex_;
#endif
};

ExportLock& exportLock();

}  // namespace norvik::link
