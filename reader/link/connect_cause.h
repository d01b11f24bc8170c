// The cause of a connect that found no encoder to use, in words an
// installer understands: nothing plugged in, an encoder that cannot be
// opened or is held by another process, a list of interfaces that cannot be
// read. The link sets it itself (link/cause.h); the causes of an exchange's
// outcome belong to the course (course/outcome_causes.h).
#pragma once

#include "link/reader_link.h"

namespace norvik::link {

constexpr int kMillisecondsPerSecond = 1000;

// No encoder, one that cannot be opened, or one held by another process.
void setConnectCause(const ConnectReport& connect);

}  // namespace norvik::link
