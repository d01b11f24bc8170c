/*
 * Judges a reply by two of its bytes, status and echo, in the order that the Check gives.
 * checkReply() yields the result code, replyFault() the reason behind it, and echoToWaitFor() is
 * asked before the reply arrives. The three switches have to stay in step: a Check that ignores
 * the echo afterwards relies on the wait to filter by it.
 */
#include "course/reply_check.h"

namespace norvik::course {

std::int32_t checkReply(Check check, const Report& reply, std::uint8_t command) {
    const std::int32_t status = reply[kStatusByte];
    const bool echoMatches = reply[kEchoByte] == command;
    // Status 5 becomes 7. If the echo is wrong as well, StatusFirst still gives 7, while EchoFirst
    // and Strict give 2.
    const std::int32_t refusal = status + kStatusOffset;

    switch (check) {
        case Check::EchoFirst:
            if (!echoMatches) return kWrongEchoOrLogin;
            return status != 0 ? refusal : kOk;
        case Check::StatusFirst:
            if (status != 0) return refusal;
            return echoMatches ? kOk : kWrongEchoOrLogin;
        case Check::Strict:
            return (status == 0 && echoMatches) ? kOk : kWrongEchoOrLogin;
        case Check::StatusOnly:
            return status != 0 ? refusal : kOk;
        case Check::RawStatus:
            return status;
        case Check::None:
            return kOk;
    }
    return kOk;
}

ReplyFault replyFault(Check check, const Report& reply, std::uint8_t command) {
    const bool refused = reply[kStatusByte] != 0;
    const bool echoMatches = reply[kEchoByte] == command;
    switch (check) {
        case Check::EchoFirst:
        case Check::Strict:
            if (!echoMatches) return ReplyFault::WrongEcho;
            return refused ? ReplyFault::Status : ReplyFault::None;
        case Check::StatusFirst:
            if (refused) return ReplyFault::Status;
            return echoMatches ? ReplyFault::None : ReplyFault::WrongEcho;
        case Check::StatusOnly:
        case Check::RawStatus:
            return refused ? ReplyFault::Status : ReplyFault::None;
        case Check::None:
            break;
    }
    return ReplyFault::None;
}

std::optional<std::uint8_t> echoToWaitFor(Check check, std::uint8_t command) {
    switch (check) {
        case Check::StatusOnly:
        case Check::RawStatus:
        case Check::None:
            return command;
        case Check::EchoFirst:
        case Check::StatusFirst:
        case Check::Strict:
            break;
    }
    // Without a filter the first reply is taken, and a foreign echo can then be judged WrongEcho.
    return std::nullopt;
}

}  // namespace norvik::course
