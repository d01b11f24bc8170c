// norvik-agent's worker and server with jobs of the test's own: a job that
// throws is answered 500 and the worker goes on; queued jobs are answered
// when their wait is over, not when the worker comes to them; stopping
// answers every job once; a failed job's cause reaches the log; jobs and
// refusals are counted in the metrics, which only the token reads, and the
// encoder is looked at for them when nothing else did.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <atomic>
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
// Kept short because a test has to sit through this wait in full, unlike kPatience, which only
// bounds a failure.
constexpr auto kShortQueueWait = std::chrono::milliseconds(100);

// One call of a job's Done callback. Kept as a pair so a test can tell how a job ended apart from
// what it returned.
struct Answer {
    End end;
    json reply;
};

// Runs the io_context on the test's thread until `done` holds.
bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done) {
    // The steady clock keeps the limit right even if the system time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // run_for leaves the context stopped once it runs out of work, and a stopped context
        // returns at once from the next run. Without the restart, answers posted later by the
        // worker would never be delivered.
        io.restart();
        io.run_for(std::chrono::milliseconds(10));
    }
    // Asked once more because the last slice may have delivered the awaited answer just as the
    // deadline passed.
    return done();
}

// A job that waits until the test lets it go.
class Gate {
public:
    // Can be called once per gate, since a promise gives out its future only once. The shared
    // future lets the returned closure be copied, and the closure holds its own handle on the
    // state instead of a pointer to the gate.
    JobRunner::Work job(json reply) {
        return [future = released_.get_future().share(), reply] {
            future.wait();
            return reply;
        };
    }
    // Also once only: a second set_value throws. Opening before the job has started is fine, as
    // the job's wait then returns immediately.
    void open() { released_.set_value(); }

private:
    std::promise<void> released_;
};

// Answers are collected per job id, and a vector for each id keeps a second answer visible instead
// of overwriting the first. The map has no lock: it relies on the callbacks arriving through io_,
// which only the test's own thread runs, inside runUntil or run_for.
class RunnerTest : public ::testing::Test {
protected:
    // The callback holds a pointer to the fixture, so it may only be run while the test object
    // lives.
    JobRunner::Done record(int id) {
        return [this, id](End end, json reply) { answers_[id].push_back({end, std::move(reply)}); };
    }
    // Uses count and not operator[], which would insert an empty entry and make the id look
    // answered from then on.
    bool answered(int id) const { return answers_.count(id) != 0; }

    boost::asio::io_context io_;
    std::map<int, std::vector<Answer>> answers_;
};

// Covers a std::exception, whose what() becomes the reply's reason, and a thrown int, which has no
// text, so only its end is checked. An exception leaving the worker's thread function would end
// the whole test program.
TEST_F(RunnerTest, AThrowingJobIsAnsweredFailedAndTheWorkerGoesOn) {
    JobRunner runner;
    ASSERT_TRUE(runner.submit([]() -> json { throw std::runtime_error("type_error.312: update() with null"); },
                              record(1), io_.get_executor()));
    ASSERT_TRUE(runner.submit([]() -> json { throw 42; }, record(2), io_.get_executor()));
    ASSERT_TRUE(runner.submit([] { return json{{"ok", true}}; }, record(3), io_.get_executor()));
    // Waiting for the third job alone is enough, because the jobs are answered in the order they
    // were queued.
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
    // Declared before the runner, so it is destroyed after it and the promise outlives the
    // runner's use of the job. The other gated tests keep the same order.
    Gate gate;
    JobRunner runner(JobRunner::kDefaultMaxPending, kShortQueueWait);
    ASSERT_TRUE(runner.submit(gate.job(json{{"n", 1}}), record(1), io_.get_executor()));
    ASSERT_TRUE(runner.submit([] { return json{{"n", 2}}; }, record(2), io_.get_executor()));
    // The result is kept and asserted only after the gate is open. An ASSERT here would leave the
    // test on failure with the first job still blocked while the runner is being destroyed.
    const bool lateInTime = runUntil(io_, [this] { return answered(2); });
    // Has to be checked before the gate opens: it shows that job 2 got its answer while job 1 was
    // still held.
    EXPECT_FALSE(answered(1));
    gate.open();
    ASSERT_TRUE(lateInTime);
    EXPECT_EQ(answers_[2].at(0).end, End::Late);
    // A job answered Late no longer counts as pending, so it does not take up a place in the
    // queue.
    EXPECT_EQ(runner.pending(), 0U);
    ASSERT_TRUE(runUntil(io_, [this] { return answered(1); }));
    EXPECT_EQ(answers_[1].at(0).end, End::Ran);
    // The late job never ran, and nothing is answered twice.
    io_.restart();
    // Gives a wrong second answer time to arrive before the counts are taken; 50 ms with nothing
    // delivered is the expected course.
    io_.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers_[1].size(), 1U);
    EXPECT_EQ(answers_[2].size(), 1U);
}

// The limit covers waiting jobs and not the running one. With a limit of 2, job 1 runs, jobs 2 and
// 3 fill the queue and job 4 is turned away by submit returning false.
TEST_F(RunnerTest, AFullQueueTakesNoMore) {
    Gate gate;
    JobRunner runner(2);
    ASSERT_TRUE(runner.submit(gate.job(json{}), record(1), io_.get_executor()));
    // Job 1 must have left the queue first. If it were still waiting, it would take one of the two
    // places and job 3 would be refused instead of job 4.
    ASSERT_TRUE(runUntil(io_, [&runner] { return runner.busy(); }));
    EXPECT_TRUE(runner.submit([] { return json{}; }, record(2), io_.get_executor()));
    EXPECT_TRUE(runner.submit([] { return json{}; }, record(3), io_.get_executor()));
    EXPECT_FALSE(runner.submit([] { return json{}; }, record(4), io_.get_executor()));
    gate.open();
    ASSERT_TRUE(runUntil(io_, [this] { return answered(3); }));
}

// Stopping has two steps. stop() answers what is queued and takes no new job, but leaves the
// running job unanswered; abandonRunning() then answers that one too, although its work has not
// returned.
TEST_F(RunnerTest, StoppingAnswersEveryJobOnceAndWaitsForNone) {
    Gate gate;
    JobRunner runner;
    ASSERT_TRUE(runner.submit(gate.job(json{{"n", 1}}), record(1), io_.get_executor()));
    // Makes sure job 1 is running and not queued when stop() comes, otherwise it would be answered
    // together with job 2.
    ASSERT_TRUE(runUntil(io_, [&runner] { return runner.busy(); }));
    ASSERT_TRUE(runner.submit([] { return json{{"n", 2}}; }, record(2), io_.get_executor()));
    runner.stop();
    EXPECT_FALSE(runner.submit([] { return json{}; }, record(3), io_.get_executor()));
    ASSERT_TRUE(runUntil(io_, [this] { return answered(2); }));
    EXPECT_EQ(answers_[2].at(0).end, End::Stopping);
    EXPECT_FALSE(answered(1));
    // Still busy after stop(), which shows that stop() returned without waiting for the held job.
    EXPECT_TRUE(runner.busy());
    runner.abandonRunning();
    ASSERT_TRUE(runUntil(io_, [this] { return answered(1); }));
    EXPECT_EQ(answers_[1].at(0).end, End::Stopping);
    // The abandoned work now finishes for real. Its result has to be dropped, since job 1 already
    // has its answer; the count below checks this.
    gate.open();
    ASSERT_TRUE(runUntil(io_, [&runner] { return !runner.busy(); }));
    io_.restart();
    io_.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers_[1].size(), 1U);
    // A job refused by submit never gets its callback called, so the false return is the caller's
    // only notice.
    EXPECT_FALSE(answered(3));
}

// Jobs of the test's own behind the real server.
class TestJobs final : public JobTable {
public:
    // Atomic because the looks are counted away from the test's thread, which polls the number
    // meanwhile.
    std::atomic<int> looks{0};

    bool knows(std::string_view job) const override { return job == "throw" || job == "fail" || job == "read"; }
    // One job for each way a request can go: an exception, a proper reply that reports failure
    // with a cause, and a success without any cause. The names have to match those in knows().
    json run(const std::string& job, const json&) override {
        if (job == "throw") throw std::runtime_error("cannot use update() with null");
        if (job == "fail") {
            return json{{"job", "fail"}, {"result", 1}, {"ok", false}, {"outcome", "no-encoder"},
                        {"message", "no encoder found"},
                        {"cause", {{"code", 1}, {"text", "no encoder among 3 HID interfaces"}}}};
        }
        return json{{"job", "read"}, {"result", 0}, {"ok", true}, {"outcome", "done"}, {"wristband", "00A1C30D"}};
    }
    // Counts the call and reports no events, so what the metrics learn from a look has to come
    // from lastLook().
    std::vector<json> watchStep(bool) override {
        ++looks;
        return {};
    }
    // A fixed answer: in a test that runs no job, this is the only source for the encoder being
    // reported absent.
    json lastLook() const override { return json{{"outcome", "no-encoder"}, {"cause", {{"code", 1}}}}; }
};

constexpr const char* kPage = "http://127.0.0.1:8321";
// The tests' wrong token has the same length and differs only in its letters, so it is refused for
// its content.
const std::string kToken(64, 'a');

// The server on a port of its own, its log caught, run on a thread.
class ServerTest : public ::testing::Test {
protected:
    // The order matters: the origins file is there before the server gets its path, std::cerr is
    // redirected before the server can log, and the thread starts only once listening has
    // succeeded.
    void SetUp() override {
        std::ofstream(folder_ / "origins") << kPage << "\n";
        savedLog_ = std::cerr.rdbuf(log_.rdbuf());
        server_ = std::make_unique<Server>(io_, kToken, folder_ / "origins", jobs_);
        std::string error;
        std::vector<std::string> notes;
        // Port 0 lets the system choose a free port, so parallel runs do not collide; send() asks
        // the server which one it got.
        ASSERT_EQ(server_->listen(0, error, notes), ListenResult::Listening) << error;
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override { stopServer(); }

    // Called by tests that read the log and again by TearDown, where the joinable check turns the
    // second call into nothing. The io thread is joined before server_->stop(), so no handler runs
    // beside it, and log_ can be read afterwards without a race.
    void stopServer() {
        if (!thread_.joinable()) return;
        io_.stop();
        thread_.join();
        server_->stop();
        // std::cerr must get its own buffer back before log_ is destroyed, or later output would
        // go to a dead stream buffer.
        std::cerr.rdbuf(savedLog_);
    }

    // The header fields a page sends, each of which a test may change ("" leaves it out).
    struct Fields {
        std::string host;
        std::string origin = kPage;
        std::string authorization = "Bearer " + kToken;
    };

    http::response<http::string_body> post(const std::string& job) { return send(http::verb::post, job, Fields{}); }

    // Blocking client with an io_context of its own, so it never runs the server's handlers. Each
    // call opens a new connection, which is why the open connections metric may lag behind the
    // requests already answered.
    http::response<http::string_body> send(http::verb method, const std::string& job, Fields fields) {
        boost::asio::io_context client;
        boost::beast::tcp_stream stream(client);
        stream.expires_after(kPatience);
        stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server_->port()));
        http::request<http::string_body> request{method, "/v1/" + job, 11};
        if (fields.host.empty()) fields.host = "127.0.0.1:" + std::to_string(server_->port());
        request.set(http::field::host, fields.host);
        if (!fields.origin.empty()) request.set(http::field::origin, fields.origin);
        if (!fields.authorization.empty()) request.set(http::field::authorization, fields.authorization);
        if (method == http::verb::post) request.body() = "{}";
        // Sets the Content-Length to fit the body, so it has to come after the body is filled in.
        request.prepare_payload();
        http::write(stream, request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return response;
    }

    // Members are destroyed in reverse order. The server uses io_ and jobs_ by reference and
    // writes to log_, so it has to stay declared after all three.
    norvik::test::TempDir folder_;
    std::ostringstream log_;
    std::streambuf* savedLog_ = nullptr;
    TestJobs jobs_;
    boost::asio::io_context io_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

// The exception's text reaches the caller in the message, next to the fixed error word. The second
// request shows that the worker survived.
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

// A job that fails at the desk is still a served request, so the status is 200 and the failure
// shows in result=1. The cause is taken from the reply's cause text; for a reply without one, ms=
// follows directly on the result.
TEST_F(ServerTest, TheLogNamesTheCauseOfAFailedJob) {
    EXPECT_EQ(post("fail").result_int(), 200U);
    EXPECT_EQ(post("read").result_int(), 200U);
    stopServer();
    const std::string log = log_.str();
    EXPECT_NE(log.find(" job=fail status=200 result=1 cause=\"no encoder among 3 HID interfaces\" ms="), std::string::npos)
        << log;
    EXPECT_NE(log.find(" job=read status=200 result=0 ms="), std::string::npos) << log;
}

// Here there is no reply to take a cause from, so the log carries the exception's text and the
// word internal where a refusal's reason stands.
TEST_F(ServerTest, TheLogNamesWhyTheAgentFailedOnAJob) {
    EXPECT_EQ(post("throw").result_int(), 500U);
    stopServer();
    EXPECT_NE(log_.str().find(" job=throw status=500 refused=internal cause=\"cannot use update() with null\" ms="),
              std::string::npos)
        << log_.str();
}

// Matches whole lines only: a wanted value of 1 does not match 12. The newline put in front lets
// the first line match as well, while the last line needs its closing newline.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(ServerTest, JobsAreCountedByJobAndOutcomeWithTheirDurations) {
    EXPECT_EQ(post("read").result_int(), 200U);
    EXPECT_EQ(post("read").result_int(), 200U);
    // Comes after both reads so that its no-encoder outcome is the latest word on the encoder, as
    // the gauge expected below requires.
    EXPECT_EQ(post("fail").result_int(), 200U);
    EXPECT_EQ(post("throw").result_int(), 500U);
    const std::string text = server_->metrics().text();
    for (const char* line : {
             R"(norvik_agent_jobs_total{desk_job="read",outcome="done"} 2)",
             R"(norvik_agent_jobs_total{desk_job="fail",outcome="no-encoder"} 1)",
             R"(norvik_agent_jobs_total{desk_job="throw",outcome="failed"} 1)",
             R"(norvik_agent_job_duration_seconds_bucket{desk_job="read",le="+Inf"} 2)",
             R"(norvik_agent_job_duration_seconds_count{desk_job="read"} 2)",
             "norvik_encoder_present 0",
         })
        EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
    EXPECT_EQ(text.find(R"(reason="internal")"), std::string::npos) << "a job the agent failed on is no refusal";
}

// The metrics need the token like a job, but no origin: a monitoring tool
// is no web page. Every refusal before a job is counted by its reason.
TEST_F(ServerTest, RefusalsAreCountedByReasonAndTheMetricsNeedTheToken) {
    // As long as the real token, so a check of the length alone would not catch it.
    const std::string wrongToken = "Bearer " + std::string(64, 'b');
    const struct {
        const char* what;
        http::verb method;
        const char* job;
        Fields fields;
        unsigned status;
        const char* reason;  // counted
    } cases[] = {
        {"a job with another token", http::verb::post, "read", {"", kPage, wrongToken}, 401, "token"},
        {"a job from another origin", http::verb::post, "read", {"", "https://other.example", "Bearer " + kToken}, 403, "origin"},
        {"a job for a foreign host", http::verb::post, "read", {"agent.example:80", kPage, "Bearer " + kToken}, 403, "host"},
        {"the metrics without token", http::verb::get, "metrics", {"", "", ""}, 401, "token"},
        {"the metrics with another token", http::verb::get, "metrics", {"", "", wrongToken}, 401, "token"},
        {"the metrics for a foreign host", http::verb::get, "metrics", {"agent.example:80", "", "Bearer " + kToken}, 403, "host"},
        {"the metrics with POST", http::verb::post, "metrics", {"", "", "Bearer " + kToken}, 405, "method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends with the blank before the number, so whatever follows this prefix is the counter's
        // value.
        const std::string counted = std::string(R"(norvik_agent_refusals_total{reason=")") + c.reason + R"("} )";
        // The server lives through all the cases and the counters only add up, so each case is
        // compared with the value just before it.
        const auto before = server_->metrics().text();
        const auto response = send(c.method, c.job, c.fields);
        EXPECT_EQ(response.result_int(), c.status);
        EXPECT_EQ(response.body().find("norvik_"), std::string::npos) << "refused, and no metric told";
        // The newline added in front of the text moves every position by one, and the one searched
        // for in front of the line takes it back. So the found position is the line's start in the
        // original text, and the number begins counted.size() further on. A missing line counts as
        // 0.
        const auto count = [&counted](const std::string& text) {
            const std::size_t at = ("\n" + text).find("\n" + counted);
            return at == std::string::npos ? 0 : std::stoi(text.substr(at + counted.size()));
        };
        EXPECT_EQ(count(server_->metrics().text()), count(before) + 1) << server_->metrics().text();
    }
    const auto served = send(http::verb::get, "metrics", {"", "", "Bearer " + kToken});
    EXPECT_EQ(served.result_int(), 200U);
    EXPECT_EQ(served[http::field::content_type], "text/plain; version=0.0.4; charset=utf-8");
    // Two of the cases above were refused for their host, one for a job and one for the metrics.
    EXPECT_TRUE(hasLine(served.body(), R"(norvik_agent_refusals_total{reason="host"} 2)")) << served.body();
    // This one at least; those just closed may not have been seen closing yet.
    const std::size_t open = served.body().find("\nnorvik_agent_open_connections ");
    ASSERT_NE(open, std::string::npos);
    // 31 is the length of the searched text, with its leading newline and trailing blank, so stoi
    // starts at the number. The connection asking for the metrics is itself open, hence at least
    // 1.
    EXPECT_GE(std::stoi(served.body().substr(open + 31)), 1);
    EXPECT_EQ(served.body().find(kToken), std::string::npos);
}

TEST_F(ServerTest, TheEncoderIsLookedAtWhenNothingTalkedToIt) {
    // Posted so that the call runs on the thread that runs io_, like the server's own handlers,
    // and not beside them.
    boost::asio::post(io_, [this] { server_->lookAtEncoderWhenUnseen(std::chrono::milliseconds(20)); });
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Three looks and not one, to show that the looking repeats. The test's thread only sleeps and
    // polls, because io_ is already run by thread_.
    while (jobs_.looks < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(jobs_.looks, 3);
    EXPECT_TRUE(hasLine(server_->metrics().text(), "norvik_encoder_present 0"));
}

}  // namespace
