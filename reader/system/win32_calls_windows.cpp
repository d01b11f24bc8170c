/*
 * Holds the one table of system calls, built on first use and returned by reference so that an
 * assigned fake reaches later callers.
 */
#include "system/win32_calls.h"

namespace norvik::system {

Win32Calls& win32Calls() {
    static Win32Calls calls;
    return calls;
}

}  // namespace norvik::system
