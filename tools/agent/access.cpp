/*
 * Decides from a request's header values whether the agent answers it, and builds the CORS headers
 * of the reply. The checks are nested: check runs checkOrigin, which runs checkHost, and the token
 * comes last, so the first step that fails names the refusal. describe turns that refusal into an
 * HTTP status and texts. bearerToken and protocolToken cut a token out of a header value as a view
 * into it, so the header text must outlive the result. AccessPolicy holds the origins, token and
 * port that requests are compared with; the free functions keep no state.
 */
#include "access.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace norvik::agent {

namespace {

// describe dereferences its search result without an end check, so each Refusal value needs a row
// here. The array size must grow with the rows.
constexpr std::array<RefusalText, 9> kRefusals{{
    {Refusal::None, 200, "", ""},
    {Refusal::ForeignHost, 403, "host", "The agent answers only requests addressed to this computer's loopback interface."},
    {Refusal::OtherPort, 403, "host", "The request is addressed to another port than the agent's."},
    {Refusal::RepeatedHost, 403, "host", "The request names more than one Host; the agent answers only one."},
    {Refusal::RepeatedOrigin, 403, "origin", "The request names more than one web origin; the agent answers only one."},
    {Refusal::NoOrigin, 403, "origin", "The request names no web origin; only pages of allowed origins may use the agent."},
    {Refusal::OriginNotAllowed, 403, "origin", "This web origin is not allowed to use the agent."},
    {Refusal::NoToken, 401, "token", "The request carries no token of this installation."},
    {Refusal::WrongToken, 401, "token", "The token is not this installation's token."},
}};

// These are compared as whole names, so "localhost.example.com" does not match. The IPv6 entry has
// brackets because splitHost leaves them on.
constexpr std::array<std::string_view, 3> kLoopbackNames{"127.0.0.1", "[::1]", "localhost"};
// The port a Host header without one names (HTTP's own).
constexpr std::uint16_t kHttpPort = 80;
// Five digits are enough for 65535 and keep the sum in portOf at 99999 or less, so it cannot
// overflow.
constexpr std::size_t kMaxPortDigits = 5;

constexpr std::string_view kAllowedMethods = "GET, POST, OPTIONS";
constexpr std::string_view kAllowedHeaders = "Authorization, Content-Type";
// Chromium's upper limit: a desk page preflights once every two hours. The
// origin is checked on every request all the same.
constexpr std::string_view kPreflightMaxAge = "7200";

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts are needed because std::tolower is undefined for negative char values.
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
    // For "a, b" the visitor gets "a", then "b". An empty entry between two commas is visited as
    // empty text; a trailing comma simply ends the loop.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (visit(trimmed(list.substr(0, comma)))) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// A Host header split into its name and its port text ("" when it has
// none); an IPv6 literal keeps its brackets.
std::pair<std::string_view, std::string_view> splitHost(std::string_view host) {
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    // A colon separates a port only when it follows the closing bracket. "[::1]" stays whole
    // although it contains colons, while "[::1]:47811" becomes "[::1]" and "47811". A bare "::1"
    // splits into ":" and "1" and so matches no loopback name.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return {host, {}};
    return {host.substr(0, colon), host.substr(colon + 1)};
}

bool isLoopbackName(std::string_view name) {
    return std::any_of(kLoopbackNames.begin(), kLoopbackNames.end(),
                       [name](std::string_view loopback) { return equalsIgnoringCase(name, loopback); });
}

// The port a Host header's port text names; nothing for one that is no port.
std::optional<std::uint16_t> portOf(std::string_view text) {
    // "localhost" and "localhost:" both arrive here with empty text, so both mean port 80.
    if (text.empty()) return kHttpPort;
    if (text.size() > kMaxPortDigits || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    for (const char digit : text) value = value * 10 + static_cast<unsigned>(digit - '0');
    // Five digits can still be too many for 16 bits: "70000" passes the length test and is refused
    // here, before the cast could wrap it to 4464.
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

const RefusalText& describe(Refusal refusal) {
    return *std::find_if(kRefusals.begin(), kRefusals.end(),
                         [refusal](const RefusalText& text) { return text.refusal == refusal; });
}

Refusal AccessPolicy::checkHost(const RequestAccess& request) const {
    // This comes first because with several Host headers the single value in request.host proves
    // nothing.
    if (request.repeatedHost) return Refusal::RepeatedHost;
    if (!isLoopbackHost(request.host)) return Refusal::ForeignHost;
    // The name has passed by now, so a failure here comes from the port: another number, text such
    // as "localhost:abc", or a policy whose own port is still 0.
    if (!namesAgent(request.host, port_)) return Refusal::OtherPort;
    return Refusal::None;
}

Refusal AccessPolicy::checkOrigin(const RequestAccess& request) const {
    if (const Refusal refusal = checkHost(request); refusal != Refusal::None) return refusal;
    if (request.repeatedOrigin) return Refusal::RepeatedOrigin;
    // A missing origin is told apart from an unlisted one so that the reply can say which it was.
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
    // The scheme constant includes its space. Trimming has already cut a lone "Bearer " to six
    // characters, so the size test refuses it; "bearer abc" passes and gives "abc".
    if (authorization.size() <= kScheme.size() || !equalsIgnoringCase(authorization.substr(0, kScheme.size()), kScheme)) {
        return {};
    }
    return trimmed(authorization.substr(kScheme.size()));
}

std::string_view protocolToken(std::string_view secWebSocketProtocol) {
    std::string_view token;
    anyProtocol(secWebSocketProtocol, [&token](std::string_view protocol) {
        // substr shortens its count to what is there, so an entry shorter than the prefix compares
        // unequal instead of failing. The first match wins: "norvik-events, norvik-token.ab12"
        // gives "ab12".
        if (protocol.substr(0, kTokenProtocolPrefix.size()) != kTokenProtocolPrefix) return false;
        token = protocol.substr(kTokenProtocolPrefix.size());
        return true;
    });
    return token;
}

bool offersProtocol(std::string_view secWebSocketProtocol, std::string_view protocol) {
    return anyProtocol(secWebSocketProtocol, [protocol](std::string_view offered) { return offered == protocol; });
}

bool isLoopbackHost(std::string_view host) { return isLoopbackName(splitHost(host).first); }

bool namesAgent(std::string_view host, std::uint16_t port) {
    const auto [name, portText] = splitHost(host);
    // portOf gives no value for text that is no port, and an empty optional never equals one
    // holding a port, so malformed text is refused too.
    return port != 0 && isLoopbackName(name) && portOf(portText) == std::optional<std::uint16_t>(port);
}

bool sameToken(std::string_view presented, std::string_view expected) {
    // A length difference is recorded up front. Without it, a presented text that merely begins
    // with the expected token would pass, since the loop stops at the expected length.
    unsigned difference = presented.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The loop runs over the whole expected token whatever was presented; places beyond the
        // presented text count as '\0'. Leaving at the first difference would let the timing show
        // how much matched.
        const char mine = i < presented.size() ? presented[i] : '\0';
        difference |= static_cast<unsigned>(static_cast<unsigned char>(mine) ^ static_cast<unsigned char>(expected[i]));
    }
    // An empty expected token matches nothing, so a policy without a token lets no one in by
    // token.
    return difference == 0 && !expected.empty();
}

HeaderList corsHeaders(std::string_view origin) {
    // The origin is echoed as given, so the caller must have had it accepted first. Vary tells
    // caches that the reply differs from origin to origin.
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
