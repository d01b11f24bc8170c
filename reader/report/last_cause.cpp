// The cause of the last export on this thread, as the link recorded it.
#include "NorvikReader.h"
#include "link/cause.h"

// A null text gives -1, as a null buffer does for every export, and leaves
// the cause as it is; otherwise at most size - 1 characters and always a
// terminating zero (nothing for a size below 1).
extern "C" NORVIK_API std::int32_t NORVIK_CALL GetLastCause(char* text, std::int32_t size) {
    if (text == nullptr) return NORVIK_RESULT_BAD_ARGUMENT;
    if (size > 0) norvik::link::copyLastCauseText(text, static_cast<std::size_t>(size));
    return norvik::link::lastCauseCode();
}
