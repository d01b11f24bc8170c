#include "delayed_replies.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace norvik::sim {

DelayedReplies::DelayedReplies() : timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

DelayedReplies::~DelayedReplies() {
    if (timer_ >= 0) ::close(timer_);
}

void DelayedReplies::hold(const Report& reply) {
    held_.emplace_back(Clock::now() + delay_, reply);
    if (held_.size() == 1) arm();
}

std::vector<DelayedReplies::Report> DelayedReplies::takeDue() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(timer_, &expirations, sizeof expirations);
    std::vector<Report> due;
    const Clock::time_point now = Clock::now();
    while (!held_.empty() && held_.front().first <= now) {
        due.push_back(held_.front().second);
        held_.pop_front();
    }
    arm();
    return due;
}

void DelayedReplies::clear() {
    held_.clear();
    arm();
}

// The timer fires when the oldest held reply is due; disarmed when none is.
void DelayedReplies::arm() {
    itimerspec when{};
    if (!held_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(held_.front().first - Clock::now());
        const long long ns = left.count() > 0 ? left.count() : 1;  // 0 would disarm it
        when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

}  // namespace norvik::sim
