/*
 * Turns the report of a connect into one cause code and one line of text in the thread's record.
 * An interface that was passed over decides first, then a list that could not be read, then a
 * search that was cut short, and last a search that found no match. Each branch records its cause
 * and returns, so the order of the tests decides which reason is told when several hold.
 */
#include "link/connect_cause.h"

#include <string>

#include "NorvikReader.h"
#include "link/cause.h"

namespace norvik::link {
namespace {

const char* plural(int count) { return count == 1 ? "" : "s"; }

// " (owner root, group root, mode 0600)" where the owner is known.
std::string nodeWords(const SystemError& error) { return error.node.empty() ? "" : " (" + error.node + ")"; }

}  // namespace

void setConnectCause(const ConnectReport& connect) {
    using PassedOver = ConnectReport::PassedOver;
    switch (connect.passedOver) {
        case PassedOver::Busy: {
            // Seconds are used only where the division loses nothing: 3000 is told as "3 s", 1500
            // as "1500 ms".
            const bool wholeSeconds = connect.lockWaitMs % kMillisecondsPerSecond == 0;
            setCauseFormat(NORVIK_CAUSE_ENCODER_BUSY,
                           "the encoder at %s is in use by another program: it stayed locked for %d %s",
                           connect.path.c_str(),
                           wholeSeconds ? connect.lockWaitMs / kMillisecondsPerSecond : connect.lockWaitMs,
                           wholeSeconds ? "s" : "ms");
            return;
        }
        case PassedOver::Unopened:
            // The string from nodeWords is a temporary that lives until the end of this statement,
            // so its c_str() must be used within the call.
            setCauseFormat(NORVIK_CAUSE_OPEN_FAILED, "the encoder was found but cannot be opened: %s on %s%s",
                           connect.error.words.c_str(), connect.path.c_str(), nodeWords(connect.error).c_str());
            return;
        case PassedOver::ReportSize:
            setCauseFormat(NORVIK_CAUSE_NO_ENCODER,
                           "no encoder found: %s has the encoder's identifiers but %d-byte input reports, not %d",
                           connect.path.c_str(), connect.reportSize, kReportSize);
            return;
        case PassedOver::Nothing:
            break;
    }
    if (!connect.listed) {
        const SystemError& error = connect.error;
        // A denied listing gets the open-failed code, because it does not show that no encoder is
        // there.
        setCauseFormat(error.denied ? NORVIK_CAUSE_OPEN_FAILED : NORVIK_CAUSE_NO_ENCODER,
                       "%s: the HID interfaces cannot be listed: %s on %s%s",
                       error.denied ? "the encoder cannot be looked for" : "no encoder found", error.words.c_str(),
                       error.path.c_str(), nodeWords(error).c_str());
        return;
    }
    // Interface 0 counts as undelivered too, so the test is for a negative value and not for zero.
    if (connect.undeliveredPath >= 0) {
        setCauseFormat(NORVIK_CAUSE_NO_ENCODER,
                       "no encoder found: looked at %d HID interface%s%s; the system did not deliver the path of "
                       "interface %d, which ended the search",
                       connect.looked, plural(connect.looked), connect.where.c_str(), connect.undeliveredPath);
        return;
    }
    if (connect.looked == 0) {
        setCauseFormat(NORVIK_CAUSE_NO_ENCODER, "no encoder found: no HID interfaces%s; is it plugged in?",
                       connect.where.c_str());
        return;
    }
    setCauseFormat(NORVIK_CAUSE_NO_ENCODER,
                   "no encoder found: looked at %d HID interface%s%s, none is the encoder (%04X:%04X); is it plugged in?",
                   connect.looked, plural(connect.looked), connect.where.c_str(), connect.vendorId, connect.productId);
}

}  // namespace norvik::link
