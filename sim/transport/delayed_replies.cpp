#include "delayed_replies.h"

namespace norvik::sim {

// Rounded up, so that a loop that waits this long finds the reply due.
int DelayedReplies::dueInMs() const {
    if (held_.empty()) return -1;
    const auto left = held_.front().first - Clock::now();
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

std::vector<DelayedReplies::Report> DelayedReplies::takeDue() {
    std::vector<Report> due;
    const Clock::time_point now = Clock::now();
    while (!held_.empty() && held_.front().first <= now) {
        due.push_back(held_.front().second);
        held_.pop_front();
    }
    return due;
}

}  // namespace norvik::sim
