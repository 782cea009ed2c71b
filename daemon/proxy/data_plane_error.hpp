#pragma once

#include <string>
#include <string_view>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// The failures of the data plane and the answers AI tools get for them.
class ProxyError {
 public:
  enum class Kind {
    NotFound,
    Upstream,
    Internal,
    Stopped,
    Stopping,
    Forbidden,
    Capacity,
    NoDescriptors,
    TooLarge,
    BadRequest
  };

  // The size of the data plane's concurrency limit, named in its message.
  static constexpr unsigned kConcurrencyLimit = 32;

  static ProxyError not_found(std::string path) { return {Kind::NotFound, std::move(path)}; }
  static ProxyError upstream(std::string text) { return {Kind::Upstream, std::move(text)}; }
  static ProxyError internal(std::string text) { return {Kind::Internal, std::move(text)}; }
  static ProxyError stopped() { return {Kind::Stopped, {}}; }
  // The daemon is shutting down: requests still waiting are answered so.
  static ProxyError stopping() { return {Kind::Stopping, {}}; }
  static ProxyError forbidden(std::string text) { return {Kind::Forbidden, std::move(text)}; }
  static ProxyError capacity() { return {Kind::Capacity, {}}; }
  // The daemon had no file descriptor left for the upstream connection.
  static ProxyError no_descriptors() { return {Kind::NoDescriptors, {}}; }
  // The tool's own faults, answered 4xx so that it does not send them again.
  static ProxyError too_large(std::string text) { return {Kind::TooLarge, std::move(text)}; }
  static ProxyError bad_request(std::string text) { return {Kind::BadRequest, std::move(text)}; }

  Kind kind() const { return kind_; }
  http::status status() const;
  std::string message() const;

  // The status, the error body and its content-type, nothing else.
  Response into_response() const;

 private:
  ProxyError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::string payload_;
};

// {"error":{"message":<message>,"type":"vorn_proxy"}}, compact.
std::string data_plane_error_body(std::string_view message);

}  // namespace vorn::daemon
