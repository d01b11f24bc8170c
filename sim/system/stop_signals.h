// The simulator's programs stop on SIGINT and SIGTERM; both arrive as
// readable data on a descriptor, so that one poll loop sees them like any
// other event.
#pragma once

namespace norvik::sim {

// A non-blocking descriptor that becomes readable when SIGINT or SIGTERM
// arrives (both are blocked for the process), or -1 with errno set.
int stopSignalDescriptor();

}  // namespace norvik::sim
