#include "link/cause.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "NorvikReader.h"

namespace norvik::link {
namespace {

thread_local Cause lastCause = {NORVIK_CAUSE_NONE, kNoStatus, 0, outcome::Reading::Plain, "done"};

// Copies at most room - 1 characters of `text` into `out` and always a
// terminating zero.
void copyBounded(char* out, std::size_t room, const char* text) {
    const std::size_t length = std::strlen(text);
    const std::size_t kept = length < room - 1 ? length : room - 1;
    std::memmove(out, text, kept);
    out[kept] = '\0';
}

// Appends `text` to the zero-terminated text in `out`, as far as it fits.
void appendBounded(char* out, std::size_t room, const char* text) {
    const std::size_t used = std::strlen(out);
    copyBounded(out + used, room - used, text);
}

void setCode(std::int32_t code) {
    lastCause.code = code;
    lastCause.status = kNoStatus;
    lastCause.command = 0;
    lastCause.reading = outcome::Reading::Plain;
}

}  // namespace

void setCause(std::int32_t code, const std::string& text) { setCause(code, text.c_str()); }

void setCause(std::int32_t code, const char* text) {
    setCode(code);
    copyBounded(lastCause.text, kMaxCauseText, text);
}

void setCauseFormat(std::int32_t code, const char* format, ...) {
    setCode(code);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastCause.text, kMaxCauseText, format, arguments);
    va_end(arguments);
}

void prefixCause(const char* words) {
    char text[kMaxCauseText];
    copyBounded(text, sizeof text, words);
    appendBounded(text, sizeof text, ": ");
    appendBounded(text, sizeof text, lastCause.text);
    copyBounded(lastCause.text, kMaxCauseText, text);
}

void setCauseStatus(std::int32_t status, std::uint8_t command) {
    lastCause.status = status;
    lastCause.command = command;
}

void setCauseReading(outcome::Reading reading) { lastCause.reading = reading; }

std::int32_t lastCauseCode() { return lastCause.code; }

std::string lastCauseText() { return lastCause.text; }

void copyLastCauseText(char* out, std::size_t room) {
    if (room > 0) copyBounded(out, room, lastCause.text);
}

Cause savedCause() { return lastCause; }

void restoreCause(const Cause& cause) { lastCause = cause; }

}  // namespace norvik::link
