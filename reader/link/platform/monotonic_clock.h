// A millisecond clock that only moves forward, for the reply deadline: the
// PC's wall clock may be set back or forward while a reply is awaited.
#pragma once

#include <cstdint>

namespace norvik::link {

// Milliseconds from an arbitrary start; it wraps around at 2^32, so only
// differences of two readings mean anything (unsigned arithmetic).
std::uint32_t monotonicMilliseconds();

}  // namespace norvik::link
