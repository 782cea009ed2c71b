/*
 * Callbacks that Beast's parser runs while it reads an upstream answer: status and header lines
 * are kept as they arrive, and body bytes are copied into the room last set by `body_into`.
 */
#include "daemon/proxy/answer_parser.hpp"

#include <algorithm>
#include <cstring>

#include <boost/beast/http/error.hpp>

#include "core/ascii.hpp"

namespace vorn::daemon {

namespace {
// Room for an answer's usual header lines at once, rather than growing to it.
constexpr std::size_t kUsualHeaderCount = 16;
}  // namespace

AnswerParser::AnswerParser() { headers_.reserve(kUsualHeaderCount); }

std::optional<std::string_view> AnswerParser::location() const {
  for (const auto& h : headers_) {
    if (h.name == "location" && !h.value.empty()) return h.value;
  }
  return std::nullopt;
}

void AnswerParser::on_response_impl(int code, string_view, int, error_code&) {
  status_ = static_cast<unsigned>(code);
}

void AnswerParser::on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) {
  headers_.push_back({core::ascii_lower(name), std::string(value)});
}

std::size_t AnswerParser::copy_to_room(string_view body, error_code& ec) {
  if (room_ == nullptr) {
    ec = boost::beast::http::error::need_buffer;
    return 0;
  }
  // With 10 bytes of room and a piece of 25, n is 10 and `need_buffer` is set; returning 10 tells
  // the parser that the other 15 are still unread. A piece that fits exactly sets no error.
  const std::size_t n = std::min(body.size(), room_size_);
  std::memcpy(room_, body.data(), n);
  room_ += n;
  room_size_ -= n;
  if (n < body.size()) ec = boost::beast::http::error::need_buffer;
  return n;
}

}  // namespace vorn::daemon
