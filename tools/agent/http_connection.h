// One HTTP connection of the agent: its requests are read within the
// limits (body, headers, the wait for the first and the next request),
// answered with CORS headers for the allowed origins, logged one line each,
// and a refused one is drained before the connection closes. What a request
// gets is routing's (routes.cpp); a request for the events hands the
// connection over to its event stream.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_message.h"
#include "job_runner.h"
#include "server_shared.h"

namespace norvik::agent {

// The refusal word of a job the agent failed on: counted as the job's, not as a refusal.
constexpr const char* kInternalError = "internal";

// The JSON body of a refusal: {"ok": false, "error": ..., "message": ...}.
nlohmann::json refusalBody(const char* error, const std::string& message);
// The library's result code in a job's reply, when it has one.
std::optional<long long> resultOf(const nlohmann::json& reply);

// Serves the accepted `socket` until it closes.
void serveHttpConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<Server::Shared> shared);

class HttpConnection : public Droppable, public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<Server::Shared> shared);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start() { readNext(); }
    void drop() override;

private:
    using Clock = std::chrono::steady_clock;

    // http_connection.cpp: reading, answering and closing.
    void readNext();
    void onRead(beast::error_code error, std::size_t);
    RequestAccess access(std::string_view presentedToken) const;
    std::string_view origin() const;
    bool originAllowed() const;
    void refuse(Refusal refusal);
    void reply(http::status status, const nlohmann::json& body);
    void refuseAndClose(http::status status, const char* error, const std::string& message);
    void send(Response response, const nlohmann::json& body);
    void log(unsigned status, const nlohmann::json& body) const;
    void drainAndClose();
    void drainNext();
    void close();

    // routes.cpp: what each request gets.
    void nameJob(std::string_view path);
    void handle();
    void servePublic();
    void serveMetrics();
    void preflight();
    void upgrade();
    void refuseEvents(Refusal refusal, bool offeredEvents);
    void runJob();
    void answerJob(JobRunner::End end, const nlohmann::json& answer);

    beast::tcp_stream stream_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
    std::string job_;
    std::string loggedJob_ = "-";
    std::string failure_;  // why the job in hand failed inside the agent
    bool firstRequest_ = true;
    bool keepAlive_ = true;
    bool drainBeforeClose_ = false;
    std::array<char, 4096> drain_{};
    Clock::time_point started_ = Clock::now();
};

}  // namespace norvik::agent
