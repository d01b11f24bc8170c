/*
 * Reads the system's monotonic clock and reduces it to 32-bit milliseconds: 5 s and 250000000 ns
 * give 5250.
 */
#include <time.h>

#include "link/platform/monotonic_clock.h"

namespace norvik::link {

std::uint32_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace norvik::link
