// The encoder lock on Windows: a named mutex whose name is derived from the
// device path, in the global namespace so that every logon on the PC
// shares it. A mutex left by a process that ended is taken over (abandoned).
#include <windows.h>

#include <cctype>
#include <cstdio>

#include "link/encoder_lock.h"
#include "link/platform/system_error.h"

namespace norvik::link {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// Device paths are case-insensitive and may be longer than a mutex name can
// be: the name carries a 64-bit hash (FNV-1a) of the lower-case path.
std::string mutexName(const std::string& devicePath) {
    std::uint64_t hash = kFnvOffset;
    for (const char c : devicePath) {
        hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
        hash *= kFnvPrime;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Global\\NorvikEncoder-%08lX%08lX", static_cast<unsigned long>(hash >> 32),
                  static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    return name;
}

}  // namespace

LockOutcome takeEncoderLock(const std::string& name, int waitMs, std::intptr_t& handle, SystemError& error) {
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, mutexName(name).c_str());
    if (mutex == nullptr) {  // e.g. another user's, not shared with us
        error = windowsError(::GetLastError(), name);
        return LockOutcome::Unavailable;
    }
    const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(waitMs));
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        handle = reinterpret_cast<std::intptr_t>(mutex);
        return LockOutcome::Taken;
    }
    error = windowsError(waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : ::GetLastError(), name);
    ::CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? LockOutcome::Busy : LockOutcome::Unavailable;
}

void dropEncoderLock(std::intptr_t handle) {
    HANDLE mutex = reinterpret_cast<HANDLE>(handle);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

}  // namespace norvik::link
