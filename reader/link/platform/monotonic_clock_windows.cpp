#include <windows.h>

#include "link/platform/monotonic_clock.h"

namespace norvik::link {

// GetTickCount exists on every Windows the library supports (XP included);
// its 32-bit count wraps after 49.7 days, which differences survive.
std::uint32_t monotonicMilliseconds() { return static_cast<std::uint32_t>(::GetTickCount()); }

}  // namespace norvik::link
