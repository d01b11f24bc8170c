#include "access.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace norvik::agent {

namespace {

constexpr std::array<RefusalText, 6> kRefusals{{
    {Refusal::None, 200, "", ""},
    {Refusal::ForeignHost, 403, "host", "The agent answers only requests addressed to this computer's loopback interface."},
    {Refusal::NoOrigin, 403, "origin", "The request names no web origin; only pages of allowed origins may use the agent."},
    {Refusal::OriginNotAllowed, 403, "origin", "This web origin is not allowed to use the agent."},
    {Refusal::NoToken, 401, "token", "The request carries no token of this installation."},
    {Refusal::WrongToken, 401, "token", "The token is not this installation's token."},
}};

constexpr std::array<std::string_view, 3> kLoopbackNames{"127.0.0.1", "[::1]", "localhost"};

constexpr std::string_view kAllowedMethods = "GET, POST, OPTIONS";
constexpr std::string_view kAllowedHeaders = "Authorization, Content-Type";
// Chromium's upper limit: a desk page preflights once every two hours. The
// origin is checked on every request all the same.
constexpr std::string_view kPreflightMaxAge = "7200";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Calls visit(protocol) for each comma-separated entry until it returns true.
template <typename Visit>
bool anyProtocol(std::string_view list, Visit visit) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (visit(trimmed(list.substr(0, comma)))) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

const RefusalText& describe(Refusal refusal) {
    return *std::find_if(kRefusals.begin(), kRefusals.end(),
                         [refusal](const RefusalText& text) { return text.refusal == refusal; });
}

Refusal AccessPolicy::checkOrigin(const RequestAccess& request) const {
    if (!isLoopbackHost(request.host)) return Refusal::ForeignHost;
    if (request.origin.empty()) return Refusal::NoOrigin;
    // Browsers send the origin in its normal form already; the list holds it so.
    if (!origins_.allows(request.origin)) return Refusal::OriginNotAllowed;
    return Refusal::None;
}

Refusal AccessPolicy::check(const RequestAccess& request) const {
    if (const Refusal refusal = checkOrigin(request); refusal != Refusal::None) return refusal;
    return checkToken(request.presentedToken);
}

Refusal AccessPolicy::checkWithoutOrigin(const RequestAccess& request) const {
    if (!isLoopbackHost(request.host)) return Refusal::ForeignHost;
    return checkToken(request.presentedToken);
}

Refusal AccessPolicy::checkToken(std::string_view presented) const {
    if (presented.empty()) return Refusal::NoToken;
    if (!sameToken(presented, token_)) return Refusal::WrongToken;
    return Refusal::None;
}

std::string_view bearerToken(std::string_view authorization) {
    constexpr std::string_view kScheme = "Bearer ";
    authorization = trimmed(authorization);
    if (authorization.size() <= kScheme.size() || !equalsIgnoringCase(authorization.substr(0, kScheme.size()), kScheme)) {
        return {};
    }
    return trimmed(authorization.substr(kScheme.size()));
}

std::string_view protocolToken(std::string_view secWebSocketProtocol) {
    std::string_view token;
    anyProtocol(secWebSocketProtocol, [&token](std::string_view protocol) {
        if (protocol.substr(0, kTokenProtocolPrefix.size()) != kTokenProtocolPrefix) return false;
        token = protocol.substr(kTokenProtocolPrefix.size());
        return true;
    });
    return token;
}

bool offersProtocol(std::string_view secWebSocketProtocol, std::string_view protocol) {
    return anyProtocol(secWebSocketProtocol, [protocol](std::string_view offered) { return offered == protocol; });
}

bool isLoopbackHost(std::string_view host) {
    // Strip the port; an IPv6 literal keeps its brackets.
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = host.substr(0, colon);
    }
    return std::any_of(kLoopbackNames.begin(), kLoopbackNames.end(),
                       [host](std::string_view name) { return equalsIgnoringCase(host, name); });
}

bool sameToken(std::string_view presented, std::string_view expected) {
    unsigned difference = presented.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char mine = i < presented.size() ? presented[i] : '\0';
        difference |= static_cast<unsigned>(static_cast<unsigned char>(mine) ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0 && !expected.empty();
}

HeaderList corsHeaders(std::string_view origin) {
    return {{"Access-Control-Allow-Origin", std::string(origin)}, {"Vary", "Origin"}};
}

HeaderList preflightHeaders(std::string_view origin, std::string_view requestPrivateNetwork) {
    HeaderList headers = corsHeaders(origin);
    headers.emplace_back("Access-Control-Allow-Methods", kAllowedMethods);
    headers.emplace_back("Access-Control-Allow-Headers", kAllowedHeaders);
    headers.emplace_back("Access-Control-Max-Age", kPreflightMaxAge);
    // A public page calling this computer: the browser asks whether the
    // private network may be reached, and only an allowed origin gets a yes.
    if (equalsIgnoringCase(trimmed(requestPrivateNetwork), "true")) {
        headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    }
    return headers;
}

}  // namespace norvik::agent
