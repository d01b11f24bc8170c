// The one thread on which the agent calls the library: jobs from every page
// and the watch queue up here and run one after the other. The queue is
// short, and a job that has waited longer than one exchange with the encoder
// is answered at that moment, unrun, so a hung encoder delays a waiting page
// by at most that. A job that throws is answered as failed; the thread goes
// on with the next one.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

namespace norvik::agent {

class JobRunner {
public:
    using Work = std::function<nlohmann::json()>;
    enum class End {
        Ran,       // the reply is the job's
        Late,      // waited longer than the queue allows; never ran
        Stopping,  // the agent stops: never ran, or its end is not waited for
        Failed,    // the job threw; the reply holds "reason"
    };
    using Done = std::function<void(End end, nlohmann::json reply)>;

    // One exchange with the encoder may take 2000 ms; a little more is allowed
    // for the job in front to finish its step.
    static constexpr std::chrono::milliseconds kMaxQueueWait{2500};
    static constexpr std::size_t kDefaultMaxPending = 16;

    explicit JobRunner(std::size_t maxPending = kDefaultMaxPending, std::chrono::milliseconds maxQueueWait = kMaxQueueWait);
    // Stops and waits for a job in progress to end.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Queues the work; `done` runs exactly once on `replyTo`, which must be
    // the executor of the calling thread. False (and nothing queued) when the
    // queue is full or the runner stops.
    bool submit(Work work, Done done, const boost::asio::any_io_executor& replyTo);

    // Jobs queued and not yet started.
    std::size_t pending() const;
    // True while a job runs.
    bool busy() const;
    // Takes no more jobs; the queued ones are answered Stopping at once. The
    // job in progress goes on. Called on the replies' thread.
    void stop();
    // Answers the job in progress Stopping now; its own end is dropped.
    void abandonRunning();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace norvik::agent
