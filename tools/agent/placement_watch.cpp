// The watch of the encoder: while at least one page listens to the events
// it looks every 400 ms and announces what changed; with a presence age
// (--metrics-file) it also looks when nothing talked to the encoder for
// that long, for the metrics. Every look runs on the JobRunner behind the
// pages' own jobs.
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

#include "server_shared.h"

namespace norvik::agent {

using nlohmann::json;

namespace {

constexpr std::chrono::milliseconds kWatchInterval{400};
// How often the agent asks whether the encoder went unseen for too long:
// every second, or as often as the age asked for, but never in a spin.
constexpr std::chrono::milliseconds kPresenceCheckMost{1000};
constexpr std::chrono::milliseconds kPresenceCheckLeast{10};

}  // namespace

bool Server::Shared::anyListener() {
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](const std::weak_ptr<EventStream>& listener) { return listener.expired(); }),
                    listeners.end());
    return !listeners.empty();
}

void Server::Shared::startWatch() {
    if (watchRunning || stopped) return;
    watchRunning = true;
    watchTick();
}

void Server::Shared::watchTick() {
    if (stopped) return;
    if (!anyListener()) {
        // Nobody listens: stop looking at the encoder, and forget what lay there.
        watchRunning = false;
        watchRestart = true;
        lastPlacement = json();
        return;
    }
    if (!watchInFlight) {
        watchInFlight = true;
        const bool restart = std::exchange(watchRestart, false);
        JobTable& table = jobs;
        const bool queued = runner.submit(
            [&table, restart] { return json{{"events", table.watchStep(restart)}, {"look", table.lastLook()}}; },
            [self = shared_from_this()](JobRunner::End end, json step) {
                self->watchInFlight = false;
                if (end != JobRunner::End::Ran || self->stopped) return;
                self->metrics.encoderLooked(step.at("look"));
                for (const json& event : step.at("events")) self->announce(event);
            },
            io.get_executor());
        // A full queue: the pages' own jobs go first, the watch looks next time.
        if (!queued) {
            watchInFlight = false;
            watchRestart = watchRestart || restart;
        }
    }
    watchTimer.expires_after(kWatchInterval);
    watchTimer.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (!error) self->watchTick();
    });
}

// While the watch runs it looks often enough; otherwise one step of it,
// its events dropped (the watch starts afresh when a page joins).
void Server::Shared::presenceTick() {
    if (stopped) return;
    const auto last = metrics.lastLook();
    const bool unseen = !last || std::chrono::steady_clock::now() - *last >= presenceAge;
    if (unseen && !watchRunning && !watchInFlight && !runner.busy() && runner.pending() == 0) {
        JobTable& table = jobs;
        watchInFlight = true;
        const bool queued = runner.submit(
            [&table] {
                table.watchStep(true);
                return table.lastLook();
            },
            [self = shared_from_this()](JobRunner::End end, json look) {
                self->watchInFlight = false;
                if (end == JobRunner::End::Ran) self->metrics.encoderLooked(look);
            },
            io.get_executor());
        if (!queued) watchInFlight = false;
    }
    presenceTimer.expires_after(std::clamp(presenceAge, kPresenceCheckLeast, kPresenceCheckMost));
    presenceTimer.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (!error) self->presenceTick();
    });
}

void Server::Shared::announce(const json& event) {
    const std::string kind = event.value("event", "");
    if (kind == "placed") lastPlacement = event;
    if (kind == "removed") lastPlacement = json();
    broadcast(event);
}

}  // namespace norvik::agent
