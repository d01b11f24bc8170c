// The HTTP messages the agent reads and writes, shared by the connection
// that reads them and the event stream that a request upgrades to. Only
// the message types: no reading, writing or WebSocket code.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string_view>

namespace norvik::agent {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// A header value as the standard's view (Beast's own may differ).
inline std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace norvik::agent
