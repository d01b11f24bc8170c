// The system's reason for a failed call of a backend, in words, with the
// file it concerns; on Linux also that file's owner and mode, so that a
// refused permission shows what to change.
#pragma once

#include <string>

namespace norvik::link {

// Why a call of a backend failed, for the cause of the export's outcome:
// the system's error number (errno; GetLastError() on Windows) and its words.
struct SystemError {
    long code = 0;        // 0 when the system named no error
    bool denied = false;  // refused for want of permission (EACCES, EPERM, ERROR_ACCESS_DENIED)
    std::string words;    // "permission denied"; empty when nothing failed
    std::string path;     // the file it concerns: device node, socket, directory
    std::string node;     // that file's owner and mode, where they can be read
};

#if defined(_WIN32)
// A GetLastError() code: its words ("access denied") and the number.
SystemError windowsError(unsigned long code, const std::string& path);
#else
// An errno value: its words ("permission denied"), and for a refused
// permission the owner, group and mode of `path` where they can be read.
SystemError errnoError(int code, const std::string& path);
// A failure in the backend's own words, with the errno value nearest to it.
SystemError backendError(int code, const char* words, const std::string& path);
#endif

}  // namespace norvik::link
