#include "tool_start.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace norvik::tools {
namespace {

bool asked(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// A display Qt can open: X11 or Wayland, or a platform the caller chose.
bool displayAtHand(int argc, char** argv) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    return true;
#else
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM") || asked(argc, argv, "-platform");
#endif
}

}  // namespace

std::optional<int> answerBeforeWindow(int argc, char** argv, const char* program, const char* help) {
    if (asked(argc, argv, "--help") || asked(argc, argv, "-h")) {
        std::fputs(help, stdout);
        return 0;
    }
    if (displayAtHand(argc, argv)) return std::nullopt;
    std::fprintf(stderr,
                 "%s: no display to open the window on (DISPLAY is not set): run it on the desk's desktop, or on a "
                 "virtual display: xvfb-run -a %s\n",
                 program, program);
    return 1;
}

}  // namespace norvik::tools
