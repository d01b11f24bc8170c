// Input reports held back for a while, as from an encoder that answers late:
// each is due a fixed delay after its command came, and a timer descriptor
// becomes readable when the first one is due.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace norvik::sim {

class DelayedReplies {
public:
    using Report = std::array<std::uint8_t, 20>;
    using Clock = std::chrono::steady_clock;

    DelayedReplies();
    ~DelayedReplies();
    DelayedReplies(const DelayedReplies&) = delete;
    DelayedReplies& operator=(const DelayedReplies&) = delete;

    // 0 = replies go out at once; replies already held keep their time.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    bool active() const { return delay_.count() > 0; }

    void hold(const Report& reply);
    bool pending() const { return !held_.empty(); }
    // Readable when the first held reply is due.
    int timerFd() const { return timer_; }
    // The replies due now, oldest first.
    std::vector<Report> takeDue();
    void clear();

private:
    void arm();

    std::chrono::milliseconds delay_{0};
    std::deque<std::pair<Clock::time_point, Report>> held_;
    int timer_ = -1;
};

}  // namespace norvik::sim
