// Who may use the agent: every request names a loopback host, comes from an
// allowed web origin and carries the installation's token. The decisions are
// plain functions of the request's header values, so that they can be tested
// without a network.
#pragma once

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
struct RequestAccess {
    std::string_view host;
    std::string_view origin;
    std::string_view presentedToken;
};

class AccessPolicy {
public:
    AccessPolicy(OriginList origins, std::string token) : origins_(std::move(origins)), token_(std::move(token)) {}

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

private:
    Refusal checkToken(std::string_view presented) const;

    OriginList origins_;
    std::string token_;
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
// "[::1]:47811", "localhost:47811").
bool isLoopbackHost(std::string_view host);

// Compares in time independent of where the texts differ.
bool sameToken(std::string_view presented, std::string_view expected);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The CORS headers of a reply to an allowed origin.
HeaderList corsHeaders(std::string_view origin);
// The headers of a preflight answer to an allowed origin; the private-network
// permission is given when the browser asks for it.
HeaderList preflightHeaders(std::string_view origin, std::string_view requestPrivateNetwork);

}  // namespace norvik::agent
