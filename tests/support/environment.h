// Setting and removing environment variables on POSIX and on Windows, whose
// C runtime has its own calls (an empty value removes a variable there).
#pragma once

#include <cstdlib>

namespace norvik::test {

inline void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace norvik::test
