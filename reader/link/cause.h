// The cause of the last export's outcome, kept per thread beside the
// export's result code: a code of the public header (NORVIK_CAUSE_...) and
// one line of text in words, with the system's own reason where there is one.
// Setting it never allocates: the text is formatted into the thread's record.
#pragma once

#include <cstdint>
#include <string>

#if defined(__MINGW32__)
#define NORVIK_PRINTF_LIKE(formatAt, firstAt) __attribute__((format(gnu_printf, formatAt, firstAt)))
#elif defined(__GNUC__)
#define NORVIK_PRINTF_LIKE(formatAt, firstAt) __attribute__((format(printf, formatAt, firstAt)))
#else
#define NORVIK_PRINTF_LIKE(formatAt, firstAt)
#endif

namespace norvik::link {

constexpr std::size_t kMaxCauseText = 512;

// A cause as it is kept: plain data, so that the thread-local record needs
// no constructor or destructor on any platform.
struct Cause {
    std::int32_t code;
    char text[kMaxCauseText];
};

// Records the cause of the current export's outcome on this thread.
void setCause(std::int32_t code, const std::string& text);
void setCause(std::int32_t code, const char* text);
// The same with the text formatted like printf, cut to kMaxCauseText - 1
// characters.
void setCauseFormat(std::int32_t code, const char* format, ...) NORVIK_PRINTF_LIKE(2, 3);
// Puts `words` and ": " before the text of the cause recorded, keeping its
// code: the outer outcome of a nested export that failed ("the hand number
// could not be read: ...").
void prefixCause(const char* words);

std::int32_t lastCauseCode();
std::string lastCauseText();
// The whole record, to be restored after nested exports that must not
// leave their own.
Cause savedCause();
void restoreCause(const Cause& cause);

}  // namespace norvik::link
