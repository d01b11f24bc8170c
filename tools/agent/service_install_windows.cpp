// On Windows the agent is started by a shortcut in the user's Startup
// folder; enable and disable say so.
#include "service_install.h"

#include <iostream>

#include "version.h"

namespace norvik::agent {
namespace {

int startupFolderInstead() {
    std::cerr << kAgentName
              << ": on Windows, put a shortcut to norvik-agent.exe into your Startup folder (Win+R, shell:startup) "
                 "to start it at every login, and remove it to stop that\n";
    return 1;
}

}  // namespace

const char* enableServiceHelp() { return "Linux: run the agent for this user now and at every login"; }
const char* disableServiceHelp() { return "Linux: stop the agent of this user and no longer start it"; }

int enableService(const ServiceOptions&) { return startupFolderInstead(); }
int disableService() { return startupFolderInstead(); }

}  // namespace norvik::agent
