// The cause of the last export's outcome, kept per thread beside the
// export's result code: a code of the public header (NORVIK_CAUSE_...) and
// one line of text in words, with the system's own reason where there is one.
#pragma once

#include <cstdint>
#include <string>

namespace norvik::link {

// Records the cause of the current export's outcome on this thread.
void setCause(std::int32_t code, const std::string& text);
std::int32_t lastCauseCode();
std::string lastCauseText();

}  // namespace norvik::link
