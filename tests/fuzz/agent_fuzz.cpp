// norvik-agent's request handling: any bytes as an HTTP request, parsed by
// the agent's parser with its limits, then each part through the functions
// that judge it: the target (path, job, the job's name in the log), the
// headers that decide access (Host, Origin, Authorization, the WebSocket
// protocols, the preflight's private-network question) and the JSON body,
// run as the job it names. No encoder is present (an empty virtual HID
// directory), so every job meets "no encoder" at once.
//
// Checked besides memory and undefined behaviour: access is granted only for
// a loopback host, an allowed origin and exactly the installation's token;
// the tokens taken from the headers are parts of them; logged text is short,
// printable and without blanks; a job's reply is a result object that can be
// written as JSON.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "access.h"
#include "agent_config.h"
#include "desk_job_table.h"
#include "request_log.h"
#include "server.h"

namespace {

namespace http = boost::beast::http;
using nlohmann::json;
using norvik::agent::Refusal;

// The installation these requests are sent to.
constexpr std::string_view kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr std::string_view kAllowedOrigin = "https://desk.example";
constexpr std::uint16_t kPort = 47811;
constexpr std::size_t kLoggedJobLength = 40;

void fail(const char* what) {
    std::fprintf(stderr, "agent fuzz: %s\n", what);
    std::abort();
}

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

bool partOf(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The request as the agent's parser takes it, or nothing when it refuses it.
std::optional<http::request<http::string_body>> parse(const std::uint8_t* data, std::size_t size) {
    const norvik::agent::ServerLimits limits;
    http::request_parser<http::string_body> parser;
    parser.body_limit(limits.maxBodyBytes);
    parser.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    parser.eager(true);
    // As a read from the connection does: a piece at a time, then the end
    // of the stream.
    boost::beast::error_code error;
    for (std::size_t offset = 0; !parser.is_done();) {
        const std::size_t used = parser.put(boost::asio::buffer(data + offset, size - offset), error);
        offset += used;
        if (error == http::error::need_more) error = {};
        if (error) return std::nullopt;
        if (used == 0) {
            if (!parser.got_some()) return std::nullopt;
            parser.put_eof(error);
            break;
        }
    }
    if (error || !parser.is_done()) return std::nullopt;
    return parser.release();
}

const norvik::agent::AccessPolicy& policy() {
    static const norvik::agent::AccessPolicy allowed = [] {
        std::istringstream origins(std::string(kAllowedOrigin) + "\n");
        return norvik::agent::AccessPolicy(norvik::agent::OriginList::parse(origins), std::string(kToken), kPort);
    }();
    return allowed;
}

void checkLoggable(std::string_view text, std::size_t maxLength) {
    const std::string logged = norvik::agent::loggable(text, maxLength);
    if (logged.empty() || logged.size() > maxLength + 1) fail("a logged text of the wrong length");
    for (const char c : logged)
        if (c <= ' ' || c >= 0x7F) fail("a logged text with a blank or a character that is not printable");
}

void checkAccess(const http::request<http::string_body>& request) {
    const std::string_view host = view(request[http::field::host]);
    const std::string_view origin = view(request[http::field::origin]);
    const std::string_view authorization = view(request[http::field::authorization]);
    const std::string_view protocols = view(request[http::field::sec_websocket_protocol]);

    const std::string_view bearer = norvik::agent::bearerToken(authorization);
    const std::string_view protocolToken = norvik::agent::protocolToken(protocols);
    if (!partOf(bearer, authorization) || !partOf(protocolToken, protocols)) fail("a token from outside its header");
    (void)norvik::agent::offersProtocol(protocols, norvik::agent::kEventsProtocol);

    for (const std::string_view presented : {bearer, protocolToken}) {
        const Refusal refusal = policy().check({host, origin, presented});
        const bool allowed =
            norvik::agent::namesAgent(host, kPort) && origin == kAllowedOrigin && presented == kToken;
        if ((refusal == Refusal::None) != allowed) fail("access decided against the host, origin or token");
        (void)norvik::agent::describe(refusal);
    }
    if (policy().checkOrigin({host, origin, {}}) == Refusal::None) {
        const auto headers = norvik::agent::preflightHeaders(origin, view(request["Access-Control-Request-Private-Network"]));
        if (headers.empty() || headers.front().second != origin) fail("a preflight answer for another origin");
    }
    checkLoggable(origin, 120);
}

void checkJob(const http::request<http::string_body>& request) {
    const std::string job(norvik::agent::jobName(norvik::agent::targetPath(view(request.target()))));
    checkLoggable(job, kLoggedJobLength);
    static norvik::agent::DeskJobTable jobs;
    if (!jobs.knows(job)) return;
    const json params = request.body().empty() ? json::object() : json::parse(request.body(), nullptr, false);
    if (!params.is_object()) return;
    const json reply = jobs.run(job, params);
    if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_number_integer() ||
        !reply.value("ok", json()).is_boolean() || !reply.value("message", json()).is_string())
        fail("a job's reply that is not a result object");
    (void)reply.dump();  // throws on text that is not UTF-8
}

}  // namespace

// No encoder: the virtual HID interfaces of an empty directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/norvik-agent-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("no temporary directory");
    static const std::string directory = pattern;
    ::setenv("NORVIK_VIRTUAL_HID_DIR", directory.c_str(), 1);
    std::atexit([] { std::filesystem::remove(directory); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto request = parse(data, size);
    if (!request) return 0;
    checkAccess(*request);
    checkJob(*request);
    return 0;
}
