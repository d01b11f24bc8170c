// The agent's name and version (the project's version, set by the build).
#pragma once

#ifndef NORVIK_AGENT_VERSION
#error "the build must define NORVIK_AGENT_VERSION"
#endif

namespace norvik::agent {

constexpr const char* kAgentName = "norvik-agent";
constexpr const char* kAgentVersion = NORVIK_AGENT_VERSION;

}  // namespace norvik::agent
