#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vorn::daemon {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

using RequestHead = http::request_header<>;
using Response = http::response<http::string_body>;

// One header line; names are lower case, values as received or to be sent.
struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<HeaderField>;

// The status and header lines of a streamed answer. The exchange adds the
// lines that frame the body and keep or close the connection, so the head
// holds none of its own (no Connection, Transfer-Encoding or Keep-Alive).
struct ResponseHead {
  unsigned status = 200;
  HeaderList headers;
};

// What a handler gives back: a whole response for the connection to write, or
// nothing when the handler has already answered through its exchange.
using Reply = std::optional<Response>;

// A complete answer with one content-type header.
Response make_response(http::status status, std::string body, std::string_view content_type);

// The path part of a request target without its query; "/" when empty.
std::string_view target_path(std::string_view target);
// The text after the first "?", even when empty; nothing without a "?".
std::optional<std::string_view> target_query(std::string_view target);

// A value that can be put on a header line: no CR, LF, NUL or other control
// character but tab.
bool is_valid_header_value(std::string_view value);

}  // namespace vorn::daemon
