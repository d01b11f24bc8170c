// A text from outside (an argument, a path, a device's name) as a message
// quotes it: UTF-8 shown as UTF-8, so that "Bärenbad" reads as typed; bytes
// that are not UTF-8 as the replacement character; control characters and
// the characters that reorder a line (C0, DEL, C1, the bidirectional
// controls) escaped as \xNN or \uNNNN, so that a quoted text can neither
// move the terminal's cursor nor disguise what follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvik::desk {

// At most `maxBytes` bytes of the text (cut between characters, "..."
// added), 0 for all of it.
std::string shownText(std::string_view text, std::size_t maxBytes = 0);

}  // namespace norvik::desk
