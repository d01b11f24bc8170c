/*
 * Turns a GetLastError() code into a SystemError from a fixed English table, without asking the
 * system for its message. The number always goes into the text, so a code that the table lacks can
 * still be looked up.
 */
#include <windows.h>

#include <cstdio>

#include "link/platform/system_error.h"

namespace norvik::link {
namespace {

struct Known {
    DWORD code;
    const char* words;
};

// The errors a HID device's open, write or read gives, in words; the system's
// own messages depend on the language of the installation.
constexpr Known kKnown[] = {
    {ERROR_FILE_NOT_FOUND, "the device is no longer there"},
    {ERROR_PATH_NOT_FOUND, "the device is no longer there"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "the handle is not valid"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_INVALID_DATA, "the data is not valid"},
    {ERROR_CRC, "data error"},
    {ERROR_GEN_FAILURE, "the device does not work"},
    {ERROR_SHARING_VIOLATION, "the device is in use by another program"},
    {ERROR_INVALID_PARAMETER, "a parameter is not valid"},
    {ERROR_SEM_TIMEOUT, "the device timed out"},
    {ERROR_INVALID_USER_BUFFER, "the buffer is not valid for the device"},
    {ERROR_OPERATION_ABORTED, "the operation was aborted"},
    {ERROR_DEVICE_NOT_CONNECTED, "the device is not connected"},
};

}  // namespace

SystemError windowsError(unsigned long code, const std::string& path) {
    SystemError error;
    error.code = static_cast<long>(code);
    error.denied = code == ERROR_ACCESS_DENIED;
    // Stays in place when no entry of the table matches.
    const char* words = "error";
    for (const Known& known : kKnown)
        if (known.code == code) words = known.words;
    char text[160];
    // Code 5 gives "access denied (Windows error 5)"; an unlisted code 9999 gives "error (Windows
    // error 9999)". snprintf cuts at the buffer's size, so a longer table text cannot overrun it.
    std::snprintf(text, sizeof text, "%s (Windows error %lu)", words, code);
    error.words = text;
    error.path = path;
    return error;
}

}  // namespace norvik::link
