#include "job_runner.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace norvik::agent {

namespace {

// A job is answered exactly once: whoever moves it out of Queued (the
// worker, its deadline, a stop) or out of Started (its end, an abandon)
// answers it.
enum class Stage { Queued, Started, Answered };

struct Entry {
    Entry(JobRunner::Work work_, JobRunner::Done done_, const boost::asio::any_io_executor& replyTo_)
        : work(std::move(work_)), done(std::move(done_)), replyTo(replyTo_), deadline(replyTo_) {}

    bool move(Stage from, Stage to) { return stage.compare_exchange_strong(from, to); }

    JobRunner::Work work;
    JobRunner::Done done;
    boost::asio::any_io_executor replyTo;
    boost::asio::steady_timer deadline;  // used on the replies' thread only
    std::atomic<Stage> stage{Stage::Queued};
};

}  // namespace

struct JobRunner::State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Entry>> queue;
    std::shared_ptr<Entry> current;
    std::size_t waiting = 0;  // entries still Queued
    bool stopping = false;
    std::size_t maxPending = 0;
    std::chrono::milliseconds maxQueueWait{0};
};

namespace {

// Posts the answer to the replies' thread. `done` moves along, so that what
// it holds (the connection) is let go there and never on the worker.
void post(const std::shared_ptr<Entry>& entry, JobRunner::End end, nlohmann::json reply) {
    boost::asio::post(entry->replyTo, [done = std::move(entry->done), end, reply = std::move(reply)]() mutable {
        done(end, std::move(reply));
    });
}

// Runs the work; an exception becomes a Failed answer with its reason.
std::pair<JobRunner::End, nlohmann::json> runGuarded(const JobRunner::Work& work) {
    try {
        return {JobRunner::End::Ran, work()};
    } catch (const std::exception& error) {
        return {JobRunner::End::Failed, nlohmann::json{{"reason", error.what()}}};
    } catch (...) {
        return {JobRunner::End::Failed, nlohmann::json{{"reason", "an unexpected failure"}}};
    }
}

// The next entry to run, or null when the runner stops with nothing left.
std::shared_ptr<Entry> nextEntry(JobRunner::State& state) {
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&state] { return state.stopping || !state.queue.empty(); });
        if (state.queue.empty()) return nullptr;
        std::shared_ptr<Entry> entry = std::move(state.queue.front());
        state.queue.pop_front();
        // Answered already (too late, or stopped): passed over.
        if (!entry->move(Stage::Queued, Stage::Started)) continue;
        --state.waiting;
        state.current = entry;
        return entry;
    }
}

void workerLoop(const std::shared_ptr<JobRunner::State>& state) {
    while (const std::shared_ptr<Entry> entry = nextEntry(*state)) {
        boost::asio::post(entry->replyTo, [entry] { entry->deadline.cancel(); });
        auto [end, reply] = runGuarded(entry->work);
        {
            const std::lock_guard lock(state->mutex);
            state->current.reset();
        }
        if (entry->move(Stage::Started, Stage::Answered)) post(entry, end, std::move(reply));
    }
}

}  // namespace

JobRunner::JobRunner(std::size_t maxPending, std::chrono::milliseconds maxQueueWait)
    : state_(std::make_shared<State>()) {
    state_->maxPending = maxPending;
    state_->maxQueueWait = maxQueueWait;
    worker_ = std::thread([state = state_] { workerLoop(state); });
}

JobRunner::~JobRunner() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool JobRunner::submit(Work work, Done done, const boost::asio::any_io_executor& replyTo) {
    auto entry = std::make_shared<Entry>(std::move(work), std::move(done), replyTo);
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->waiting >= state_->maxPending) return false;
        ++state_->waiting;
        state_->queue.push_back(entry);
    }
    state_->wake.notify_one();
    // The wait is counted from now, not from when the worker comes to it.
    entry->deadline.expires_after(state_->maxQueueWait);
    entry->deadline.async_wait([entry, state = state_](const boost::system::error_code& error) {
        if (error || !entry->move(Stage::Queued, Stage::Answered)) return;
        {
            const std::lock_guard lock(state->mutex);
            --state->waiting;
        }
        const Done answer = std::move(entry->done);
        answer(End::Late, nullptr);
    });
    return true;
}

std::size_t JobRunner::pending() const {
    const std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

bool JobRunner::busy() const {
    const std::lock_guard lock(state_->mutex);
    return state_->current != nullptr;
}

void JobRunner::stop() {
    std::deque<std::shared_ptr<Entry>> queued;
    std::shared_ptr<Entry> current;
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        queued.swap(state_->queue);
        current = state_->current;
    }
    state_->wake.notify_all();
    for (const auto& entry : queued) {
        entry->deadline.cancel();
        if (!entry->move(Stage::Queued, Stage::Answered)) continue;
        {
            const std::lock_guard lock(state_->mutex);
            --state_->waiting;
        }
        post(entry, End::Stopping, nullptr);
    }
    if (current) current->deadline.cancel();
}

void JobRunner::abandonRunning() {
    std::shared_ptr<Entry> current;
    {
        const std::lock_guard lock(state_->mutex);
        current = state_->current;
    }
    if (current && current->move(Stage::Started, Stage::Answered)) post(current, End::Stopping, nullptr);
}

}  // namespace norvik::agent
