#include "job_runner.h"

#include <boost/asio/post.hpp>

#include <utility>

namespace norvik::agent {

bool JobRunner::submit(Work work, Done done, const boost::asio::any_io_executor& replyTo) {
    if (stopping_.load()) return false;
    // Reserve a place first, so that concurrent submits cannot overshoot.
    std::size_t expected = pending_.load();
    do {
        if (expected >= maxPending_) return false;
    } while (!pending_.compare_exchange_weak(expected, expected + 1));

    const auto queuedAt = std::chrono::steady_clock::now();
    boost::asio::post(worker_, [this, queuedAt, work = std::move(work), done = std::move(done), replyTo]() mutable {
        const bool tooLate = std::chrono::steady_clock::now() - queuedAt > kMaxQueueWait;
        nlohmann::json reply;
        const bool ran = !tooLate && !stopping_.load();
        if (ran) reply = work();
        --pending_;
        boost::asio::post(replyTo, [done = std::move(done), reply = std::move(reply), ran]() mutable {
            done(std::move(reply), ran);
        });
    });
    return true;
}

void JobRunner::stop() {
    stopping_.store(true);
    worker_.join();
}

}  // namespace norvik::agent
