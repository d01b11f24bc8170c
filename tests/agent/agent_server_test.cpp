// norvik-agent's worker and server with jobs of the test's own: a job that
// throws is answered 500 and the worker goes on; queued jobs are answered
// when their wait is over, not when the worker comes to them; stopping
// answers every job once; a failed job's cause reaches the log.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "job_runner.h"
#include "job_table.h"
#include "request_log.h"
#include "server.h"
#include "support/temp_dir.h"

namespace {

using namespace norvik::agent;
using nlohmann::json;
using End = JobRunner::End;
namespace http = boost::beast::http;

// Long enough for any loaded machine; a passing run never waits for it.
constexpr auto kPatience = std::chrono::seconds(10);
// Far below kPatience, so an answer that comes when this wait ends is seen long before runUntil()
// gives up.
constexpr auto kShortQueueWait = std::chrono::milliseconds(100);

// One call of a Done callback, kept so that tests can check how a job ended and what it replied.
struct Answer {
    End end;
    json reply;
};

// Runs the io_context on the test's thread until `done` holds.
bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // An io_context that has run out of work stays stopped, and run_for() would return at once
        // without restart().
        io.restart();
        // Short slices, so `done` is looked at again about every 10 ms even when no handler runs.
        io.run_for(std::chrono::milliseconds(10));
    }
    // Asked once more, so a condition met in the last slice still counts.
    return done();
}

// A job that waits until the test lets it go.
class Gate {
public:
    // Works once per Gate, because a promise hands out its future only once. share() makes the
    // captured future copyable, and with it the job.
    JobRunner::Work job(json reply) {
        return [future = released_.get_future().share(), reply] {
            future.wait();
            return reply;
        };
    }
    // May be called once; a second set_value() would throw.
    void open() { released_.set_value(); }

private:
    std::promise<void> released_;
};

// Answers are delivered through the executor of io_, which only the test's thread runs, inside
// runUntil() or run_for(). That is why answers_ needs no lock, and why nothing arrives while a
// test is not running io_.
class RunnerTest : public ::testing::Test {
protected:
    // Appends instead of overwriting, so a job answered twice shows up as two entries under its
    // id.
    JobRunner::Done record(int id) {
        return [this, id](End end, json reply) { answers_[id].push_back({end, std::move(reply)}); };
    }
    // Uses count() because operator[] would insert the id and make it look answered from then on.
    bool answered(int id) const { return answers_.count(id) != 0; }

    boost::asio::io_context io_;
    std::map<int, std::vector<Answer>> answers_;
};

TEST_F(RunnerTest, AThrowingJobIsAnsweredFailedAndTheWorkerGoesOn) {
    JobRunner runner;
    ASSERT_TRUE(runner.submit([]() -> json { throw std::runtime_error("type_error.312: update() with null"); },
                              record(1), io_.get_executor()));
    // An int is no std::exception: a worker that caught only that type would let this one escape
    // its thread and end the process.
    ASSERT_TRUE(runner.submit([]() -> json { throw 42; }, record(2), io_.get_executor()));
    ASSERT_TRUE(runner.submit([] { return json{{"ok", true}}; }, record(3), io_.get_executor()));
    // Jobs run in the order they were queued, so once the third is answered the first two are as
    // well.
    ASSERT_TRUE(runUntil(io_, [this] { return answered(3); }));
    EXPECT_EQ(answers_[1].at(0).end, End::Failed);
    EXPECT_EQ(answers_[1].at(0).reply["reason"], "type_error.312: update() with null");
    EXPECT_EQ(answers_[2].at(0).end, End::Failed);
    EXPECT_EQ(answers_[3].at(0).end, End::Ran);
    EXPECT_EQ(answers_[3].at(0).reply["ok"], true);
}

// The wait counts from the moment a job is queued: a job behind a hung one
// is answered Late while the hung one still runs.
TEST_F(RunnerTest, AQueuedJobIsAnsweredWhenItsWaitIsOverNotWhenTheWorkerComesToIt) {
    // The closed gate keeps the worker on job 1, so job 2 can only be answered by its wait of 100
    // ms running out.
    Gate gate;
    JobRunner runner(JobRunner::kDefaultMaxPending, kShortQueueWait);
    ASSERT_TRUE(runner.submit(gate.job(json{{"n", 1}}), record(1), io_.get_executor()));
    ASSERT_TRUE(runner.submit([] { return json{{"n", 2}}; }, record(2), io_.get_executor()));
    const bool lateInTime = runUntil(io_, [this] { return answered(2); });
    EXPECT_FALSE(answered(1));
    // Opened before the result is asserted: a failed ASSERT leaves the test, and the worker would
    // still be waiting at the gate while the runner is destroyed.
    gate.open();
    ASSERT_TRUE(lateInTime);
    EXPECT_EQ(answers_[2].at(0).end, End::Late);
    // A late job also gives up its place in the queue.
    EXPECT_EQ(runner.pending(), 0U);
    ASSERT_TRUE(runUntil(io_, [this] { return answered(1); }));
    EXPECT_EQ(answers_[1].at(0).end, End::Ran);
    // The late job never ran, and nothing is answered twice.
    io_.restart();
    io_.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers_[1].size(), 1U);
    EXPECT_EQ(answers_[2].size(), 1U);
}

// The limit of 2 counts waiting jobs, not the running one: job 1 runs, jobs 2 and 3 fill the queue
// and job 4 is refused.
TEST_F(RunnerTest, AFullQueueTakesNoMore) {
    Gate gate;
    JobRunner runner(2);
    ASSERT_TRUE(runner.submit(gate.job(json{}), record(1), io_.get_executor()));
    // Without this wait job 1 might still be in the queue and take one of the two places, and job
    // 3 would be refused.
    ASSERT_TRUE(runUntil(io_, [&runner] { return runner.busy(); }));
    EXPECT_TRUE(runner.submit([] { return json{}; }, record(2), io_.get_executor()));
    EXPECT_TRUE(runner.submit([] { return json{}; }, record(3), io_.get_executor()));
    EXPECT_FALSE(runner.submit([] { return json{}; }, record(4), io_.get_executor()));
    gate.open();
    ASSERT_TRUE(runUntil(io_, [this] { return answered(3); }));
}

// The gate stays closed through both steps of the shutdown. stop() answers the queued job and
// refuses new ones, but leaves the running job unanswered; abandonRunning() then answers that one
// although its work has not returned.
TEST_F(RunnerTest, StoppingAnswersEveryJobOnceAndWaitsForNone) {
    Gate gate;
    JobRunner runner;
    ASSERT_TRUE(runner.submit(gate.job(json{{"n", 1}}), record(1), io_.get_executor()));
    ASSERT_TRUE(runUntil(io_, [&runner] { return runner.busy(); }));
    ASSERT_TRUE(runner.submit([] { return json{{"n", 2}}; }, record(2), io_.get_executor()));
    runner.stop();
    EXPECT_FALSE(runner.submit([] { return json{}; }, record(3), io_.get_executor()));
    ASSERT_TRUE(runUntil(io_, [this] { return answered(2); }));
    EXPECT_EQ(answers_[2].at(0).end, End::Stopping);
    EXPECT_FALSE(answered(1));
    EXPECT_TRUE(runner.busy());
    runner.abandonRunning();
    ASSERT_TRUE(runUntil(io_, [this] { return answered(1); }));
    EXPECT_EQ(answers_[1].at(0).end, End::Stopping);
    // The abandoned job now finishes with a real reply, which must be dropped: its id keeps the
    // single Stopping answer.
    gate.open();
    ASSERT_TRUE(runUntil(io_, [&runner] { return !runner.busy(); }));
    io_.restart();
    io_.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers_[1].size(), 1U);
    // A refused submit() reports only through its return value; its callback is not called.
    EXPECT_FALSE(answered(3));
}

// Jobs of the test's own behind the real server.
class TestJobs final : public JobTable {
public:
    bool knows(std::string_view job) const override { return job == "throw" || job == "fail" || job == "read"; }
    json run(const std::string& job, const json&) override {
        // This exception has to reach the client as a 500 and the log as a cause.
        if (job == "throw") throw std::runtime_error("cannot use update() with null");
        if (job == "fail") {
            // A job that ran and failed, unlike one that threw: the request is still answered 200,
            // and the failure is told by result, ok and the text under cause.
            return json{{"job", "fail"}, {"result", 1}, {"ok", false}, {"outcome", "no-encoder"},
                        {"message", "no encoder found"},
                        {"cause", {{"code", 1}, {"text", "no encoder among 3 HID interfaces"}}}};
        }
        return json{{"job", "read"}, {"result", 0}, {"ok", true}, {"wristband", "00A1C30D"}};
    }
    std::vector<json> watchStep(bool) override { return {}; }
};

// Written to the origins file and sent as the Origin header; the two must agree or the requests
// are refused.
constexpr const char* kPage = "http://127.0.0.1:8321";
const std::string kToken(64, 'a');

// The server on a port of its own, its log caught, run on a thread.
class ServerTest : public ::testing::Test {
protected:
    // The origins file is in place and the log redirected before the server is made. Port 0 lets
    // the system pick a free port, which post() asks the server for. The thread starts last, when
    // listening has succeeded.
    void SetUp() override {
        std::ofstream(folder_ / "origins") << kPage << "\n";
        savedLog_ = std::cerr.rdbuf(log_.rdbuf());
        server_ = std::make_unique<Server>(io_, kToken, folder_ / "origins", jobs_);
        std::string error;
        std::vector<std::string> notes;
        ASSERT_EQ(server_->listen(0, error, notes), ListenResult::Listening) << error;
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override { stopServer(); }

    // Tests call this before they read log_, since after the join no other thread writes to it.
    // TearDown() calls it again, and the joinable() check makes that second call do nothing. The
    // server is stopped while its messages still go to log_; std::cerr gets its own buffer back at
    // the end, before log_ is destroyed.
    void stopServer() {
        if (!thread_.joinable()) return;
        io_.stop();
        thread_.join();
        server_->stop();
        std::cerr.rdbuf(savedLog_);
    }

    http::response<http::string_body> post(const std::string& job) {
        // The client has its own io_context because io_ is being run by the server's thread.
        boost::asio::io_context client;
        boost::beast::tcp_stream stream(client);
        stream.expires_after(kPatience);
        stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server_->port()));
        http::request<http::string_body> request{http::verb::post, "/v1/" + job, 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
        request.set(http::field::origin, kPage);
        request.set(http::field::authorization, "Bearer " + kToken);
        request.body() = "{}";
        // Sets Content-Length from the body, so it has to come after the body is filled in.
        request.prepare_payload();
        http::write(stream, request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return response;
    }

    norvik::test::TempDir folder_;
    std::ostringstream log_;
    std::streambuf* savedLog_ = nullptr;
    TestJobs jobs_;
    boost::asio::io_context io_;
    // Declared after io_ and jobs_, which it is built on, so it is destroyed before them.
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

TEST_F(ServerTest, AJobThatThrowsIsA500AndTheNextIsServed) {
    const auto failed = post("throw");
    EXPECT_EQ(failed.result_int(), 500U);
    const json body = json::parse(failed.body());
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["error"], "internal");
    EXPECT_NE(body["message"].get<std::string>().find("cannot use update() with null"), std::string::npos);
    const auto next = post("read");
    EXPECT_EQ(next.result_int(), 200U);
    EXPECT_EQ(json::parse(next.body())["wristband"], "00A1C30D");
}

// Both requests are answered 200, so only the log line tells them apart: the failed job has its
// cause between result and ms, the good one has nothing there.
TEST_F(ServerTest, TheLogNamesTheCauseOfAFailedJob) {
    EXPECT_EQ(post("fail").result_int(), 200U);
    EXPECT_EQ(post("read").result_int(), 200U);
    stopServer();
    const std::string log = log_.str();
    EXPECT_NE(log.find(" job=fail status=200 result=1 cause=\"no encoder among 3 HID interfaces\" ms="), std::string::npos)
        << log;
    EXPECT_NE(log.find(" job=read status=200 result=0 ms="), std::string::npos) << log;
}

// A job that threw has no result to log; the line carries refused=internal in that place, followed
// by the exception's text as the cause.
TEST_F(ServerTest, TheLogNamesWhyTheAgentFailedOnAJob) {
    EXPECT_EQ(post("throw").result_int(), 500U);
    stopServer();
    EXPECT_NE(log_.str().find(" job=throw status=500 refused=internal cause=\"cannot use update() with null\" ms="),
              std::string::npos)
        << log_.str();
}

}  // namespace
