// The one thread on which the agent calls the library: jobs from every page
// and the watch queue up here and run one after the other. The queue is
// short, and a job that has waited longer than one exchange with the encoder
// is turned away unrun, so a hung encoder delays a page by at most that.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

namespace norvik::agent {

class JobRunner {
public:
    using Work = std::function<nlohmann::json()>;
    // Receives the job's reply and true, or a null reply and false when the
    // job was turned away unrun after waiting longer than kMaxQueueWait.
    using Done = std::function<void(nlohmann::json reply, bool ran)>;

    // One exchange with the encoder may take 2000 ms; a little more is allowed
    // for the job in front to finish its step.
    static constexpr std::chrono::milliseconds kMaxQueueWait{2500};
    static constexpr std::size_t kDefaultMaxPending = 16;

    explicit JobRunner(std::size_t maxPending = kDefaultMaxPending) : maxPending_(maxPending) {}
    ~JobRunner() { stop(); }
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Queues the work; done runs on `replyTo` afterwards. False (and nothing
    // queued) when the queue is full.
    bool submit(Work work, Done done, const boost::asio::any_io_executor& replyTo);

    std::size_t pending() const { return pending_.load(); }
    // Waits for the running job to end; queued ones are dropped.
    void stop();

private:
    const std::size_t maxPending_;
    std::atomic<std::size_t> pending_{0};
    std::atomic<bool> stopping_{false};
    boost::asio::thread_pool worker_{1};
};

}  // namespace norvik::agent
