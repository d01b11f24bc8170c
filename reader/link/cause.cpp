#include "link/cause.h"

#include <cstring>

#include "NorvikReader.h"

namespace norvik::link {
namespace {

constexpr std::size_t kMaxText = 512;

// Plain data, so that the thread-local record needs no constructor or
// destructor on any platform.
struct Cause {
    std::int32_t code;
    char text[kMaxText];
};

thread_local Cause lastCause = {NORVIK_CAUSE_NONE, "done"};

}  // namespace

void setCause(std::int32_t code, const std::string& text) {
    lastCause.code = code;
    const std::size_t length = text.size() < kMaxText - 1 ? text.size() : kMaxText - 1;
    std::memcpy(lastCause.text, text.data(), length);
    lastCause.text[length] = '\0';
}

std::int32_t lastCauseCode() { return lastCause.code; }

std::string lastCauseText() { return lastCause.text; }

}  // namespace norvik::link

// Copies at most size - 1 characters and always a terminating zero.
extern "C" NORVIK_API std::int32_t NORVIK_CALL GetLastCause(char* text, std::int32_t size) {
    const norvik::link::Cause& cause = norvik::link::lastCause;
    if (text != nullptr && size > 0) {
        const std::size_t room = static_cast<std::size_t>(size) - 1;
        const std::size_t length = std::strlen(cause.text) < room ? std::strlen(cause.text) : room;
        std::memcpy(text, cause.text, length);
        text[length] = '\0';
    }
    return cause.code;
}
