// The seams by which the unit tests put their own pieces in place of what
// the library takes from the system: the PC clock, the settings files'
// places, the HID platform, the encoder lock's wait, and the link as freshly
// loaded. Built only into norvik_reader_testing, the tests' own build of the
// library's objects; the shipped library carries none of it.
#pragma once

#include <functional>

#include "link/platform/hid_platform.h"
#include "settings/settings_file.h"
#include "time/card_time.h"

namespace norvik::test {

// Where "now" comes from; nullptr: the system clock again.
void setClock(std::function<time::Seconds()> now);
// The places of the settings files; nullptr: the platform's again.
void setSettingsPlaces(const settings::SettingsPlaces* places);
// The platform every connect uses; nullptr: the one the library chooses.
void setHidPlatform(link::HidPlatform* platform);
// How long a connect waits for an encoder that another process keeps
// locked (kEncoderLockWaitMs again at the next resetLink()).
void setLockWait(int waitMs);
// The link back to the state of a freshly loaded library.
void resetLink();

}  // namespace norvik::test
