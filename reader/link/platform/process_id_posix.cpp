/*
 * Takes the process identifier from POSIX getpid().
 */
#include <unistd.h>

#include "link/platform/process_id.h"

namespace norvik::link {

// Not kept between calls, so a forked child gets its own.
std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace norvik::link
