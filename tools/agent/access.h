// Who may use the agent: every request names a loopback host and the agent's
// port, comes from an allowed web origin and carries the installation's token. The decisions are
// plain functions of the request's header values, so that they can be tested
// without a network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_config.h"

namespace norvik::agent {

enum class Refusal {
    None,
    ForeignHost,       // Host is not a loopback name (a DNS-rebinding page)
    OtherPort,         // Host names another port than the agent's
    RepeatedHost,      // more than one Host header: which one the client meant is unknown
    RepeatedOrigin,    // more than one Origin header
    NoOrigin,          // no Origin header: not a web page
    OriginNotAllowed,  // the origin is not in the site's list
    NoToken,           // no "Authorization: Bearer ..." (or WebSocket protocol token)
    WrongToken,
};

struct RefusalText {
    Refusal refusal;
    unsigned status;    // HTTP status
    const char* error;  // short code in the JSON reply
    const char* message;
};
const RefusalText& describe(Refusal refusal);

// The header values that decide access; empty when the header is absent.
// A header that came more than once is refused whatever its values are.
struct RequestAccess {
    std::string_view host;
    std::string_view origin;
    std::string_view presentedToken;
    bool repeatedHost = false;
    bool repeatedOrigin = false;
};

class AccessPolicy {
public:
    // `port`: the agent's own, which the Host header must name (0 until the
    // agent listens: then no host is accepted).
    AccessPolicy(OriginList origins, std::string token, std::uint16_t port)
        : origins_(std::move(origins)), token_(std::move(token)), port_(port) {}

    // The Host header alone: what the health answer and the client's files
    // are checked against.
    Refusal checkHost(const RequestAccess& request) const;
    // Host and origin only: what a preflight is checked against (browsers
    // send no credentials with it).
    Refusal checkOrigin(const RequestAccess& request) const;
    // Host, origin and token.
    Refusal check(const RequestAccess& request) const;
    // Host and token: what a monitoring tool is checked against (it is no
    // web page and names no origin).
    Refusal checkWithoutOrigin(const RequestAccess& request) const;

    const OriginList& origins() const { return origins_; }
    // The origins file changed while the agent runs.
    void replaceOrigins(OriginList origins) { origins_ = std::move(origins); }
    // The port the agent listens on, once it is known.
    void setPort(std::uint16_t port) { port_ = port; }

private:
    Refusal checkToken(std::string_view presented) const;

    OriginList origins_;
    std::string token_;
    std::uint16_t port_;
};

// "Bearer TOKEN" -> TOKEN; empty for anything else.
std::string_view bearerToken(std::string_view authorization);

// The WebSocket token travels as a subprotocol "norvik-token.TOKEN" beside
// kEventsProtocol (browsers cannot set other headers on a WebSocket).
constexpr std::string_view kEventsProtocol = "norvik-events";
constexpr std::string_view kTokenProtocolPrefix = "norvik-token.";
std::string_view protocolToken(std::string_view secWebSocketProtocol);
bool offersProtocol(std::string_view secWebSocketProtocol, std::string_view protocol);

// A Host header naming this machine's loopback interface ("127.0.0.1:47811",
// "[::1]:47811", "localhost:47811"), whatever the port.
bool isLoopbackHost(std::string_view host);
// A Host header naming the loopback interface and this port. Browsers leave
// the port out only when it is HTTP's own (80), so a Host without one names
// port 80.
bool namesAgent(std::string_view host, std::uint16_t port);

// Compares in time independent of where the texts differ.
bool sameToken(std::string_view presented, std::string_view expected);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The CORS headers of a reply to an allowed origin.
HeaderList corsHeaders(std::string_view origin);
// The headers of a preflight answer to an allowed origin; the private-network
// permission is given when the browser asks for it.
HeaderList preflightHeaders(std::string_view origin, std::string_view requestPrivateNetwork);

}  // namespace norvik::agent
