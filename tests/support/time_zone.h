// Runs a test in a fixed time zone and, optionally, at a fixed PC time (the
// clock seam of the tests' own build of the library).
#pragma once

#include "support/reader_seams.h"
#include "support/zone_scope.h"

namespace norvik::test {

class TimeZoneScope : public ZoneScope {
public:
    using ZoneScope::ZoneScope;
    ~TimeZoneScope() { setClock(nullptr); }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

    void freezeAt(time::Seconds when) {
        setClock([when] { return when; });
    }
};

}  // namespace norvik::test
