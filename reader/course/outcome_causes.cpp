/*
 * Turns a finished exchange, or a failure that came before one, into a cause code and one line of
 * text. setExchangeCause sorts by how the exchange ended, and only a report that came back goes on
 * to replyFault, which leads to setDone or setReplyCause. The Check passed in must be the one that
 * gave the export's result, or cause and result could disagree. No state is kept here: the cause
 * lives in link/cause.h, and a later setter replaces an earlier one's text.
 */
#include "course/outcome_causes.h"

#include "NorvikReader.h"
#include "link/connect_cause.h"
#include "link/cause.h"
#include "link/commands.h"
#include "outcome/outcomes.h"
#include "settings/settings_file.h"

namespace norvik::course {

using link::code;
using link::Command;
using link::kMillisecondsPerSecond;
using link::kReplyWaitMs;
using link::lastCauseCode;
using link::lastCauseText;
using link::setCause;
using link::setCauseFormat;
namespace {

// A lock that could not be taken does not undo a success, so the code stays NONE and only the text
// tells of it.
void setDone(const ConnectReport& connect) {
    if (connect.lockError.words.empty()) {
        setCause(NORVIK_CAUSE_NONE, "done");
        return;
    }
    setCauseFormat(NORVIK_CAUSE_NONE, "done, without the lock that keeps other programs off the encoder: %s on %s",
                   connect.lockError.words.c_str(), connect.lockError.path.c_str());
}

// Expects a report that really arrived, since it reads the status and echo bytes without asking
// how the exchange ended.
void setReplyCause(const ExchangeReport& exchange, Check check, const Report& reply) {
    const int status = reply[kStatusByte];
    switch (replyFault(check, reply, exchange.command)) {
        case ReplyFault::None:
            return;  // the caller's success
        case ReplyFault::WrongEcho:
            setCauseFormat(NORVIK_CAUSE_WRONG_ECHO,
                           "the encoder's reply does not match the command: sent command 0x%02X, received the reply "
                           "to command 0x%02X (a late reply, or another program's)",
                           exchange.command, reply[kEchoByte]);
            // Returns before setCauseStatus: the status in this report belongs to the other
            // command.
            return;
        case ReplyFault::Status:
            break;
    }
    const char* meaning = statusMeaning(status);
    if (exchange.command == code(Command::Login)) {
        // Status 2 is kept out of this branch even if it has words, so that it leads to the
        // question about the configured code. Status 1 at a login gives its meaning instead, as
        // the code is not at fault there.
        if (meaning != nullptr && status != kLoginRefusedStatus) {
            setCauseFormat(NORVIK_CAUSE_LOGIN_REFUSED, "the encoder refused the card login with status %d: %s", status,
                           meaning);
        } else {
            setCauseFormat(NORVIK_CAUSE_LOGIN_REFUSED,
                           "the wristband refused the card login (status %d): is the configured card-login code "
                           "the installation's?",
                           status);
        }
    } else if (meaning != nullptr) {
        setCauseFormat(NORVIK_CAUSE_REFUSED, "the encoder refused command 0x%02X with status %d: %s", exchange.command,
                       status, meaning);
    } else {
        setCauseFormat(NORVIK_CAUSE_REFUSED, "the encoder refused command 0x%02X with status %d", exchange.command,
                       status);
    }
    link::setCauseStatus(status, exchange.command);
}

}  // namespace

// Gives nullptr for a status without known words, which must not reach a %s.
const char* statusMeaning(int status) { return outcome::statusWords(status); }

void setExchangeCause(const ExchangeReport& exchange, Check check, const Report& reply, const ConnectReport& connect) {
    using Outcome = ExchangeReport::Outcome;
    switch (exchange.outcome) {
        case Outcome::NotSent:
            setCauseFormat(NORVIK_CAUSE_WRITE_FAILED, "command 0x%02X could not be sent to the encoder: %s",
                           exchange.command,
                           exchange.error.words.empty() ? "the connection was closed" : exchange.error.words.c_str());
            return;
        case Outcome::NoReply:
            // Whole-number division: 2000 ms reads "2 s", but a wait of 2500 ms would read "2 s"
            // too.
            setCauseFormat(NORVIK_CAUSE_NO_REPLY, "no reply from the encoder within %d s to command 0x%02X%s",
                           kReplyWaitMs / kMillisecondsPerSecond, exchange.command,
                           exchange.setAside > 0 ? " (replies to other commands came and were set aside)" : "");
            return;
        case Outcome::Disconnected:
            setCauseFormat(NORVIK_CAUSE_DISCONNECTED,
                           "the encoder went away during command 0x%02X: reading its reply failed: %s",
                           exchange.command, exchange.error.words.c_str());
            return;
        case Outcome::Replied:
            break;
    }
    if (replyFault(check, reply, exchange.command) == ReplyFault::None) {
        setDone(connect);
        return;
    }
    setReplyCause(exchange, check, reply);
}

void setSendOnlyCause(const ExchangeReport& exchange, const ConnectReport& connect) {
    if (exchange.outcome == ExchangeReport::Outcome::NotSent) {
        // Only the NotSent case can run here and it returns before the check or the reply is
        // looked at, so both merely fill the parameters.
        setExchangeCause(exchange, Check::None, Report{}, connect);
        return;
    }
    setDone(connect);
}

void setConnectedCause(const ConnectReport& connect) { setDone(connect); }

void setClockRefusedCause(std::uint8_t command) {
    // The meaning goes into %s untested, so status 5 must keep its words in outcome::statusWords.
    setCauseFormat(NORVIK_CAUSE_REFUSED,
                   "the encoder refused command 0x%02X with status %d: %s; the clock question was shown", command,
                   kClockRejectedStatus, statusMeaning(kClockRejectedStatus));
    link::setCauseStatus(kClockRejectedStatus, command);
}

// Must run right after the sound request, while the thread's cause is still that request's; `done`
// has to be saved before it.
void setSoundedCause(const Cause& done) {
    if (lastCauseCode() == NORVIK_CAUSE_NONE) {
        restoreCause(done);
        return;
    }
    // Copied first, because setCauseFormat replaces the very cause this text comes from.
    const std::string sound = lastCauseText();
    setCauseFormat(NORVIK_CAUSE_NONE, "done, but the success sound failed: %s", sound.c_str());
}

std::int32_t badArgument() {
    setCause(NORVIK_CAUSE_BAD_ARGUMENT, "a null buffer pointer was passed; nothing was sent to the encoder");
    return kBadArgument;
}

// Never the value: a mistyped code is still nearly the secret.
void setNoLoginCodeCause(bool variableSet) {
    // A malformed variable counts as none, so the settings file matters in both cases and the text
    // names both places.
    setCause(NORVIK_CAUSE_NO_LOGIN_CODE,
             std::string("no card-login code is configured (") +
                 (variableSet ? "NORVIK_CARD_LOGIN_CODE is set, but not to 8 hex digits; " : "NORVIK_CARD_LOGIN_CODE, ") +
                 settings::kSettingsFileShown + ")");
}

}  // namespace norvik::course
