// The cause of the last export's outcome, kept per thread beside the
// export's result code: a code of the public header (NORVIK_CAUSE_...) and
// one line of text in words, with the system's own reason where there is one.
// Setting it never allocates: the text is formatted into the thread's record.
#pragma once

#include <cstdint>
#include <string>

#include "outcome/outcomes.h"

#if defined(__MINGW32__)
#define NORVIK_PRINTF_LIKE(formatAt, firstAt) __attribute__((format(gnu_printf, formatAt, firstAt)))
#elif defined(__GNUC__)
#define NORVIK_PRINTF_LIKE(formatAt, firstAt) __attribute__((format(printf, formatAt, firstAt)))
#else
#define NORVIK_PRINTF_LIKE(formatAt, firstAt)
#endif

namespace norvik::link {

constexpr std::size_t kMaxCauseText = 512;

constexpr std::int32_t kNoStatus = -1;

// A cause as it is kept: plain data, so that the thread-local record needs
// no constructor or destructor on any platform. Beside the code and the
// text, what the outcome of the export is read from (outcome/outcomes.h):
// the encoder's status and the command that a refusal names, and how the
// export that ended with it reads it.
struct Cause {
    std::int32_t code;
    std::int32_t status;   // a refusal's status; kNoStatus for none
    std::uint8_t command;  // the command the status answers; 0 for none
    outcome::Reading reading;
    char text[kMaxCauseText];
};

// Records the cause of the current export's outcome on this thread (no
// status, no command, the plain reading).
void setCause(std::int32_t code, const std::string& text);
void setCause(std::int32_t code, const char* text);
// The same with the text formatted like printf, cut to kMaxCauseText - 1
// characters.
void setCauseFormat(std::int32_t code, const char* format, ...) NORVIK_PRINTF_LIKE(2, 3);
// Puts `words` and ": " before the text of the cause recorded, keeping its
// code: the outer outcome of a nested export that failed ("the hand number
// could not be read: ...").
void prefixCause(const char* words);
// The refusal status and the command of the cause recorded.
void setCauseStatus(std::int32_t status, std::uint8_t command);
// How the export that ends with the cause recorded reads it.
void setCauseReading(outcome::Reading reading);

std::int32_t lastCauseCode();
std::string lastCauseText();
// The text into `out` without allocating: at most room - 1 characters and
// always a terminating zero (nothing for a room of 0).
void copyLastCauseText(char* out, std::size_t room);
// The whole record, to be restored after nested exports that must not
// leave their own.
Cause savedCause();
void restoreCause(const Cause& cause);

}  // namespace norvik::link
