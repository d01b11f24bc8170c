// Requests per second of desk jobs against norvik-encoder-sim: through the
// library's exports directly, through the desk layer (the same exports plus
// the JSON result), and through norvik-agent over HTTP (one keep-alive
// connection, each request checked for origin and token), in one run, with
// the ratio of the agent to the library.
//
//     agent_bench [REQUESTS]    (default 2000 per job and path)
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "norvik/desk/job.h"
#include "norvik/desk/job_table.h"
#include "support/subprocess.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif
#ifndef NORVIK_AGENT_PATH
#error "the build must define NORVIK_AGENT_PATH"
#endif

namespace desk = norvik::desk;

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr const char* kLoginCode = "5A17C0DE";
constexpr const char* kGuest = "00A1C30D";
constexpr const char* kPage = "http://127.0.0.1:8321";
constexpr int kDefaultRequests = 2000;
constexpr int kReplyWaitMs = 10000;

// Runs `call` n times; calls per second, or 0 when a call failed.
double perSecond(int n, const std::function<bool()>& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        // One failed call ends the whole measurement, and the 0 returned here is what main tests
        // to set its exit status.
        if (!call()) return 0;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return n / elapsed.count();
}

// Sends jobs to the agent over one connection, opened in the constructor and reused by each call,
// so connecting is not part of the measured rate. Calls must follow one another, as they share the
// stream.
class AgentClient {
public:
    AgentClient(std::uint16_t port, std::string token) : stream_(io_), token_(std::move(token)) {
        tcp::resolver resolver(io_);
        stream_.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
        host_ = "127.0.0.1:" + std::to_string(port);
    }

    // POST /v1/JOB; true when the reply is 200 with "ok": true.
    bool call(const std::string& job) {
        // 11 stands for HTTP/1.1, where a connection stays open after a reply unless one side asks
        // to close it.
        http::request<http::string_body> request{http::verb::post, "/v1/" + job, 11};
        request.set(http::field::host, host_);
        request.set(http::field::origin, kPage);
        request.set(http::field::authorization, "Bearer " + token_);
        request.set(http::field::content_type, "application/json");
        request.body() = "{}";
        // Sets Content-Length from the body, so it has to come after the body is assigned.
        request.prepare_payload();
        http::write(stream_, request);
        http::response<http::string_body> response;
        // A read may take in bytes beyond the current reply; buffer_ is a member so that they are
        // still there for the next one.
        http::read(stream_, buffer_, response);
        return response.result() == http::status::ok && desk::Json::parse(response.body(), nullptr, false).value("ok", false);
    }

private:
    // Declared before stream_, which is built on it and must be destroyed first.
    net::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::string token_;
    std::string host_;
};

// Starts the agent with its request log (standard error) sent to /dev/null.
bool startQuietly(norvik::test::Subprocess& agent, const std::vector<std::string>& args) {
    const int saved = ::dup(STDERR_FILENO);
    // Close-on-exec applies to this descriptor but not to the copy dup2 makes, so descriptor 2
    // stays open in the agent.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0) return false;
    ::dup2(null, STDERR_FILENO);
    const bool started = agent.start(NORVIK_AGENT_PATH, args, norvik::test::Subprocess::Input::DevNull);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(null);
    return started;
}

// One line of the table: job is both the name looked up in the desk layer and the last part of the
// HTTP path, direct the export for the same job.
struct Row {
    const char* job;
    std::function<bool()> direct;
};

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : kDefaultRequests;
    char pattern[] = "/tmp/norvik-agent-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::filesystem::path encoder = folder / "encoder";
    const std::filesystem::path settings = folder / "settings";
    std::filesystem::create_directories(encoder);
    std::filesystem::create_directories(settings);
    // The temporary stream closes at the end of the statement, so the origin is on file before the
    // agent starts.
    std::ofstream(settings / "origins") << kPage << "\n";
    ::setenv("NORVIK_VIRTUAL_HID_DIR", encoder.c_str(), 1);
    ::setenv("NORVIK_CARD_LOGIN_CODE", kLoginCode, 1);

    norvik::test::EncoderSim sim(NORVIK_ENCODER_SIM_PATH);
    norvik::test::Subprocess agent;
    int status = 1;
    // Evaluated left to right: the simulator must have taken the login code and a wristband before
    // the agent is started, and the first failure skips the rest.
    if (sim.start(encoder.string()) && sim.command(std::string("login-code ") + kLoginCode).rfind("ok", 0) == 0 &&
        sim.command(std::string("place guest ") + kGuest).rfind("ok", 0) == 0 &&
        startQuietly(agent, {"serve", "--config-dir", settings.string(), "--port", "0"})) {
        const auto line = agent.readLine(kReplyWaitMs).value_or("");
        // The port is what follows the last colon: a line ending in :40123 gives 40123.
        const std::size_t colon = line.rfind(':');
        std::string token;
        // Read after the agent's line has come; >> stops at whitespace, so a closing newline does
        // not get into the token.
        std::ifstream(settings / "token") >> token;
        if (line.find("listening on") != std::string::npos && colon != std::string::npos) {
            AgentClient client(static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1))), token);
            std::uint8_t buffer[4];
            const Row rows[] = {
                {"read", [&buffer] { return ReadRFID(buffer) == 0; }},
                {"password", [&buffer] { return GetShoesBarPassword(buffer) == 0; }},
            };
            std::printf("%-10s %14s %14s %14s %8s\n", "job", "library/s", "desk layer/s", "agent/s", "ratio");
            status = 0;
            for (const Row& row : rows) {
                const desk::Job* job = desk::findJob(row.job);
                const double library = perSecond(requests, row.direct);
                // An empty object as input, matching the {} body that AgentClient sends.
                const double layer = perSecond(requests, [job] { return desk::runJob(*job, desk::Json::object()).value("ok", false); });
                const double viaAgent = perSecond(requests, [&client, &row] { return client.call(row.job); });
                // With 5000 library calls and 2000 agent calls per second the ratio is 0.40; a
                // failed library run prints 0.00 instead of dividing by zero.
                std::printf("%-10s %14.0f %14.0f %14.0f %8.2f\n", row.job, library, layer, viaAgent,
                            library > 0 ? viaAgent / library : 0.0);
                if (library == 0 || layer == 0 || viaAgent == 0) status = 1;
            }
            std::printf("%d requests per job and path; ratio = agent / library\n", requests);
        }
    }
    if (status != 0) std::cerr << "agent_bench: the simulator or the agent did not answer as expected\n";
    // The agent goes before the simulator it talks to, and the folder with their files last.
    agent.stop();
    sim.stop();
    std::filesystem::remove_all(folder);
    return status;
}
