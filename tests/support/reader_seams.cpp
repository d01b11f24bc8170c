/*
 * Each function replaces one piece of shared state: the clock and settings places by assigning
 * through their seam accessors, the link's by writing private fields of the single ReaderLink
 * instance.
 */
#include "support/reader_seams.h"

#include <utility>

#include "link/reader_link.h"
#include "settings/places_seam.h"
#include "time/clock_seam.h"

namespace norvik::link {

// The friend that ReaderLink names for the tests' seams.
struct ReaderLinkSeam {
    static void setPlatform(ReaderLink& link, HidPlatform* platform) { link.override_ = platform; }
    static void setLockWait(ReaderLink& link, int waitMs) { link.lockWaitMs_ = waitMs; }
    // Leaves override_ alone, so a platform given to setPlatform outlasts a reset.
    static void reset(ReaderLink& link) {
        link.closeHandles();
        link.encoderLock_.release();
        link.lockWaitMs_ = kEncoderLockWaitMs;
        link.exportDepth_ = 0;
        link.platform_ = nullptr;
        // Commands carry over payload bytes they do not set, so leftovers here would show up in
        // the next test's frames.
        link.command_.fill(0);
        link.reply_.fill(0);
        link.connect_ = ConnectReport{};
        link.exchange_ = ExchangeReport{};
        link.readHandleError_ = SystemError{};
        link.replyMissed_ = false;
    }
};

}  // namespace norvik::link

namespace norvik::test {

void setClock(std::function<time::Seconds()> now) { time::clockSeam() = std::move(now); }

// Only the pointer is stored, so the places must outlive their use.
void setSettingsPlaces(const settings::SettingsPlaces* places) { settings::placesSeam() = places; }

void setHidPlatform(link::HidPlatform* platform) {
    link::ReaderLinkSeam::setPlatform(link::ReaderLink::instance(), platform);
}

void setLockWait(int waitMs) { link::ReaderLinkSeam::setLockWait(link::ReaderLink::instance(), waitMs); }

void resetLink() { link::ReaderLinkSeam::reset(link::ReaderLink::instance()); }

}  // namespace norvik::test
