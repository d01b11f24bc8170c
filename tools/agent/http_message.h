// The HTTP messages the agent reads and writes, shared by the connection
// that reads them and the event stream that a request upgrades to. Only
// the message types: no reading, writing or WebSocket code.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string_view>

namespace norvik::agent {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A header value as the standard's view (Beast's own may differ).
inline std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace norvik::agent
