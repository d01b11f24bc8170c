// The trace of every report to and from the encoder, for a host that
// registered a handler with SetTraceHandler.
#pragma once

#include <array>
#include <cstdint>

#include "NorvikReader.h"
#include "link/reader_link.h"

namespace norvik::link {

using TraceCode = std::array<std::uint8_t, 4>;

// The host's trace handler (SetTraceHandler); null: no trace.
void setTraceHandler(NorvikTraceHandler handler);

// Hands `report` to the host's trace handler, if one is registered, with the
// card-login code masked.
void traceReport(std::int32_t direction, const Report& report);

// The report as the trace shows it. The login command's code bytes (2..5)
// read 0; so does any of those bytes that a later command still carries
// from the login (the command buffer is never cleared), judged by equality
// with `lastLogin`, the code of the last login sent.
Report maskedForTrace(const Report& report, const TraceCode& lastLogin);

}  // namespace norvik::link
