// What a tool answers before it opens its window: --help (and -h), which
// needs no display, and a clear word when there is no display to open the
// window on, in place of the windowing system's own error.
#pragma once

#include <optional>

namespace norvik::tools {

// The exit status when the program ends here (help printed: 0; no
// display: 1), or nothing when it goes on to open its window. `help` is the
// text --help prints; `program` the name the messages use.
std::optional<int> answerBeforeWindow(int argc, char** argv, const char* program, const char* help);

}  // namespace norvik::tools
