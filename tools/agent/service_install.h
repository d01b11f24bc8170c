// norvik-agent enable | disable: the agent as a service of the one user who
// runs the command, never of every user of the machine.
//
// enable   Where the user's systemd manager runs: enables and (re)starts
//          the user unit installed beside the program
//          (PREFIX/lib/systemd/user/norvik-agent.service), with a drop-in
//          of the user's that carries --port, --config-dir and --metrics-file
//          when they were given. Elsewhere: copies the installed autostart entry
//          (PREFIX/share/norvik-agent/) into the user's autostart folder,
//          naming this program and those options, and starts the agent now
//          in the background (log under $XDG_STATE_HOME). Either way it
//          waits until the agent answers on its port, and says what starts
//          it again (a login, a desktop login, boot with linger) and what
//          does not.
// disable  Undoes both: disables and stops the unit, removes the drop-in
//          and the user's autostart entry and stops this user's agents of
//          this program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvik::agent {

// The options of "enable" that the service is started with; empty: the
// agent's defaults.
struct ServiceOptions {
    std::optional<std::uint16_t> port;           // --port, never 0
    std::optional<std::string> configDirectory;  // --config-dir, an absolute path
    std::optional<std::string> metricsFile;      // --metrics-file, an absolute path
};

// The help of "enable" and "disable" on this system. The command-line parser
// stays in main.cpp: its header alone costs a compilation many seconds.
const char* enableServiceHelp();
const char* disableServiceHelp();

// 0 on success; otherwise a message with the remedy went to standard error.
int enableService(const ServiceOptions& options);
int disableService();

}  // namespace norvik::agent
