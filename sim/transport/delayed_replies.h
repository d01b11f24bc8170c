// Input reports held back for a while, as from an encoder that answers late:
// each is due a fixed delay after its command came. The owner's loop waits
// at most dueInMs() and then takes the due ones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace norvik::sim {

class DelayedReplies {
public:
    using Report = std::array<std::uint8_t, 20>;
    using Clock = std::chrono::steady_clock;

    // 0 = replies go out at once; replies already held keep their time.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    bool active() const { return delay_.count() > 0; }

    void hold(const Report& reply) { held_.emplace_back(Clock::now() + delay_, reply); }
    bool pending() const { return !held_.empty(); }
    // Milliseconds until the first held reply is due (0 when it is), -1 when
    // none is held.
    int dueInMs() const;
    // The replies due now, oldest first.
    std::vector<Report> takeDue();
    void clear() { held_.clear(); }

private:
    std::chrono::milliseconds delay_{0};
    std::deque<std::pair<Clock::time_point, Report>> held_;
};

}  // namespace norvik::sim
