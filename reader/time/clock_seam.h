// The seam of the PC clock that the card commands read: empty, the system's
// clock. The library never sets it; only the unit tests' own build of the
// library does (norvik_reader_testing), through tests/support/reader_seams.h.
#pragma once

#include <functional>

#include "time/card_time.h"

namespace norvik::time {

std::function<Seconds()>& clockSeam();

}  // namespace norvik::time
