// Where an installed site finds the guides that messages cite: on Linux the
// pages the norvik package installs, on Windows the pages at the top of the
// unpacked zip (beside its bin folder; scripts/windows_dist.sh puts them
// there). A macro, so that a message can be one string literal.
#pragma once

#if defined(_WIN32)
#define NORVIK_GUIDE(page) page " in the NorvikReader zip's folder"
#else
#define NORVIK_GUIDE(page) "/usr/share/doc/norvik/" page
#endif
