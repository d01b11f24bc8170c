/*
 * Copies every report passed to it to the host's handler, if one is registered, masking the
 * card-login code in those going out. Sending a login notes its code in lastLoginCode, and that
 * report and later commands are masked against it.
 */
#include "link/trace.h"

#include <atomic>

#include "NorvikReader.h"
#include "link/commands.h"
#include "link/reader_link.h"

namespace norvik::link {
namespace {

constexpr std::size_t kCodeFirst = 2;  // the login code's bytes 2..5
constexpr std::uint8_t kMasked = 0x00;

std::atomic<NorvikTraceHandler> traceHandler{nullptr};
// The code of the last login sent; the link is used under the export lock.
TraceCode lastLoginCode{};

}  // namespace

Report maskedForTrace(const Report& report, const TraceCode& lastLogin) {
    Report shown = report;
    const bool login = report[1] == static_cast<std::uint8_t>(Command::Login);
    for (std::size_t i = 0; i < lastLogin.size(); ++i) {
        std::uint8_t& byte = shown[kCodeFirst + i];
        if (login || byte == lastLogin[i]) byte = kMasked;
    }
    return shown;
}

void setTraceHandler(NorvikTraceHandler handler) { traceHandler.store(handler); }

void traceReport(std::int32_t direction, const Report& report) {
    // Noted before the handler is looked up, so that a handler registered after a login still gets
    // later commands with the leftover code bytes masked.
    if (direction == NORVIK_TRACE_SENT && report[1] == static_cast<std::uint8_t>(Command::Login))
        for (std::size_t i = 0; i < lastLoginCode.size(); ++i) lastLoginCode[i] = report[kCodeFirst + i];
    const NorvikTraceHandler handler = traceHandler.load();
    if (handler == nullptr) return;
    const Report shown = direction == NORVIK_TRACE_SENT ? maskedForTrace(report, lastLoginCode) : report;
    // The handler gets a pointer into a local copy, valid only until it returns.
    handler(direction, shown.data());
}

}  // namespace norvik::link
