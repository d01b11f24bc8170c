// The deadlines of the POSIX backends' waits: poll() is given what is left
// of a wait, in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace norvik::link {

using SteadyClock = std::chrono::steady_clock;

inline SteadyClock::time_point deadlineIn(int ms) {
    return SteadyClock::now() + std::chrono::milliseconds(std::max(ms, 0));
}

inline int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace norvik::link
