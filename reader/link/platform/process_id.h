// The calling process's identifier: a connection opened in one process is
// never used by another that shares its descriptors (a forked child).
#pragma once

#include <cstdint>

namespace norvik::link {

std::uint32_t currentProcessId();

}  // namespace norvik::link
