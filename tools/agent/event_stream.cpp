#include "event_stream.h"

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <deque>
#include <utility>

#include "version.h"

namespace norvik::agent {

namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;
// The agent offers no per-message compression (permessage-deflate is off by
// default and never switched on): a stream without its support leaves the
// inflate and deflate code out of the build.
using WebSocket = websocket::stream<beast::tcp_stream, false>;

class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    EventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot)
        : ws_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {}

    void start(const Request& request) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, kAgentName);
            response.set(http::field::sec_websocket_protocol, std::string(kEventsProtocol));
        }));
        ws_.read_message_max(shared_->limits.maxEventMessageBytes);
        ws_.async_accept(request, beast::bind_front_handler(&EventStream::onAccept, shared_from_this()));
    }

    // A page that does not read its events is dropped rather than buffered for.
    static constexpr std::size_t kMaxQueuedEvents = 64;

    void send(std::shared_ptr<const std::string> message) {
        if (closing_) return;
        if (queue_.size() >= kMaxQueuedEvents) {
            beast::get_lowest_layer(ws_).close();
            return;
        }
        queue_.push_back(std::move(message));
        if (queue_.size() == 1) writeNext();
    }

    // The agent stops: close with 1001 once the message being written is out.
    void goAway() {
        if (closing_) return;
        closing_ = true;
        if (queue_.empty()) {
            closeNow();
        } else {
            queue_.resize(1);
        }
    }

private:
    void onAccept(beast::error_code error) {
        if (error) return;
        if (shared_->stopped) {
            goAway();
            return;
        }
        shared_->join(shared_from_this());
        readNext();
    }

    // Pages have nothing to say on this stream; reading keeps the pings and
    // the closing handshake going.
    void readNext() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->buffer_.clear();
            self->readNext();
        });
    }

    void writeNext() {
        ws_.text(true);
        ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->queue_.pop_front();
            if (self->closing_) {
                self->closeNow();
            } else if (!self->queue_.empty()) {
                self->writeNext();
            }
        });
    }

    void closeNow() {
        queue_.clear();
        ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
    }

    WebSocket ws_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closing_ = false;
};

namespace {

// An event stream asked for without the right token or origin: the upgrade
// is accepted and closed at once with a close code and reason, which a page
// can read (a refused upgrade looks like an agent that is not running).
class RefusedEventStream : public Droppable, public std::enable_shared_from_this<RefusedEventStream> {
public:
    RefusedEventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot)
        : ws_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {}
    ~RefusedEventStream() override { shared_->unmarkDroppable(*this); }
    RefusedEventStream(const RefusedEventStream&) = delete;
    RefusedEventStream& operator=(const RefusedEventStream&) = delete;

    // The refused stream is closed within this, or dropped.
    static constexpr std::chrono::seconds kRefusalCloseTime{2};

    void start(const Request& request, std::uint16_t code, std::string reason, bool offeredEvents) {
        shared_->markDroppable(shared_from_this());
        ws_.set_option(websocket::stream_base::timeout{kRefusalCloseTime, kRefusalCloseTime, false});
        ws_.set_option(websocket::stream_base::decorator([offeredEvents](websocket::response_type& response) {
            response.set(http::field::server, kAgentName);
            // A browser fails a handshake that answers none of the protocols it offered.
            if (offeredEvents) response.set(http::field::sec_websocket_protocol, std::string(kEventsProtocol));
        }));
        ws_.async_accept(request, [self = shared_from_this(), code, reason = std::move(reason)](beast::error_code error) {
            if (error) return;
            websocket::close_reason why(code);
            why.reason = reason;
            self->ws_.async_close(why, [self](beast::error_code) { self->drop(); });
        });
    }

    void drop() override {
        beast::get_lowest_layer(ws_).close();
        slot_.reset();
    }

private:
    WebSocket ws_;
    std::shared_ptr<Server::Shared> shared_;
    std::unique_ptr<ConnectionSlot> slot_;
};

}  // namespace

void openEventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot,
                     const Request& request) {
    std::make_shared<EventStream>(std::move(socket), std::move(shared), std::move(slot))->start(request);
}

void refuseEventStream(tcp::socket socket, std::shared_ptr<Server::Shared> shared, std::unique_ptr<ConnectionSlot> slot,
                       const Request& request, std::uint16_t code, std::string reason, bool offeredEvents) {
    std::make_shared<RefusedEventStream>(std::move(socket), std::move(shared), std::move(slot))
        ->start(request, code, std::move(reason), offeredEvents);
}

void Server::Shared::join(const std::shared_ptr<EventStream>& stream) {
    listeners.push_back(stream);
    stream->send(std::make_shared<const std::string>(
        dumpJson(json{{"event", "hello"}, {"agent", kAgentName}, {"version", kAgentVersion}})));
    // A page that joins learns what lies on the encoder now.
    if (lastPlacement.is_object()) stream->send(std::make_shared<const std::string>(dumpJson(lastPlacement)));
    startWatch();
}

void Server::Shared::broadcast(const json& event) {
    const auto message = std::make_shared<const std::string>(dumpJson(event));
    for (const auto& listener : listeners) {
        if (const auto stream = listener.lock()) stream->send(message);
    }
}

void Server::Shared::closeEventStreams() {
    for (const auto& listener : listeners) {
        if (const auto stream = listener.lock()) stream->goAway();
    }
}

}  // namespace norvik::agent
