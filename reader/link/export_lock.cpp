/*
 * Builds the process-wide export lock on a critical section under Windows and on a recursive mutex
 * elsewhere.
 */
#include "link/export_lock.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace norvik::link {

ExportLock& exportLock() {
    // Constructed once, on the first call, even when several threads make it together.
    static ExportLock lock;
    return lock;
}

#if defined(_WIN32)

namespace {
CRITICAL_SECTION* criticalSection(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
}  // namespace

ExportLock::ExportLock() : section_{} {
    // The header sizes this storage without seeing the real type, so a different size must stop
    // the build here.
    static_assert(sizeof(CRITICAL_SECTION) == kSectionBytes, "storage of the critical section");
    static_assert(alignof(CRITICAL_SECTION) <= alignof(void*), "alignment of the critical section");
    InitializeCriticalSection(criticalSection(section_));
}

ExportLock::~ExportLock() { DeleteCriticalSection(criticalSection(section_)); }

void ExportLock::lock() { EnterCriticalSection(criticalSection(section_)); }

void ExportLock::unlock() { LeaveCriticalSection(criticalSection(section_)); }

#else

ExportLock::ExportLock() = default;
ExportLock::~ExportLock() = default;

void ExportLock::lock() { mutex_.lock(); }

void ExportLock::unlock() { mutex_.unlock(); }

#endif

}  // namespace norvik::link
