// Runs a test in a fixed time zone and, optionally, at a fixed PC time.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/environment.h"
#include "time/card_time.h"

namespace norvik::test {

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old, hadZone_ = true;
        setEnvironment("TZ", zone);
        resetZone();
    }
    ~TimeZoneScope() {
        if (hadZone_) setEnvironment("TZ", saved_.c_str()); else unsetEnvironment("TZ");
        resetZone();
        time::setClockForTesting(nullptr);
    }
    void freezeAt(time::Seconds when) {
        time::setClockForTesting([when] { return when; });
    }

private:
    static void resetZone() {
#if defined(_WIN32)
        _tzset();
#else
        tzset();
#endif
    }

    std::string saved_;
    bool hadZone_ = false;
};

constexpr const char* kUtcPlus8 = "CST-8";
#if defined(_WIN32)
// The C runtime of Windows reads TZ in its own form, which has no rule for
// summer time: an empty TZ leaves it to the Windows time zone, which the
// runner sets to Central Europe (under wine: TZ=Europe/Berlin on the Unix
// side, scripts/stages/wine.sh).
constexpr const char* kCentralEurope = "";
#else
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
#endif

}  // namespace norvik::test
