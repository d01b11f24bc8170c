// norvik-agent enable | disable: the agent as a service of the one user who
// runs the command, never of every user of the machine.
//
// enable   Where the user's systemd manager runs: enables and starts the
//          user unit installed beside the program
//          (PREFIX/lib/systemd/user/norvik-agent.service). Elsewhere: copies
//          the installed autostart entry (PREFIX/share/norvik-agent/) into
//          the user's autostart folder, naming this program, and starts the
//          agent now in the background (log under $XDG_STATE_HOME).
// disable  Undoes both: disables and stops the unit, removes the user's
//          autostart entry and stops this user's agents of this program.
#pragma once

namespace norvik::agent {

// The help of "enable" and "disable" on this system. The command-line parser
// stays in main.cpp: its header alone costs a compilation many seconds.
const char* enableServiceHelp();
const char* disableServiceHelp();

// 0 on success; otherwise a message with the remedy went to standard error.
int enableService();
int disableService();

}  // namespace norvik::agent
