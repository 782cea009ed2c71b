#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// Reads an upstream answer with Beast's parser straight into what the
// session is handed: the status, the header lines in order with their names
// lower-cased, and the body into room the reader supplies, a piece at a
// time. No field container is built between the wire and the session.
class AnswerParser final : public boost::beast::http::basic_parser<false> {
 public:
  AnswerParser();

  unsigned status() const { return status_; }
  HeaderList& headers() { return headers_; }
  // The first `location` line with a value.
  std::optional<std::string_view> location() const;

  // Where the next body bytes go. Reading stops with `need_buffer` once the
  // room is full, as with Beast's buffer body.
  void body_into(char* data, std::size_t size) {
    room_ = data;
    room_size_ = size;
  }
  std::size_t room_left() const { return room_size_; }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb, string_view, string_view, int, error_code&) override {}
  void on_response_impl(int code, string_view, int, error_code&) override;
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code& ec) override { return copy_to_room(body, ec); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override { return copy_to_room(body, ec); }
  void on_finish_impl(error_code&) override {}

  std::size_t copy_to_room(string_view body, error_code& ec);

  unsigned status_ = 0;
  HeaderList headers_;
  char* room_ = nullptr;
  std::size_t room_size_ = 0;
};

}  // namespace vorn::daemon
