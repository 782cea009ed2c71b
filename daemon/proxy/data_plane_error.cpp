/*
 * Turns a failure's kind and payload into the answer a tool gets. The kind alone picks the status,
 * while the message is either fixed text or built from the payload. `into_response` joins the two
 * in the JSON error body.
 */
#include "daemon/proxy/data_plane_error.hpp"

#include <fmt/format.h>

#include "core/excerpt.hpp"
#include "core/json_writer.hpp"
#include "daemon/http/descriptor_shortage.hpp"

namespace vorn::daemon {

http::status ProxyError::status() const {
  switch (kind_) {
    case Kind::NotFound: return http::status::not_found;
    case Kind::Upstream: return http::status::bad_gateway;
    case Kind::Internal: return http::status::internal_server_error;
    case Kind::Stopped: return http::status::service_unavailable;
    case Kind::Stopping: return http::status::service_unavailable;
    case Kind::Forbidden: return http::status::forbidden;
    case Kind::Capacity: return http::status::service_unavailable;
    case Kind::NoDescriptors: return http::status::service_unavailable;
    case Kind::TooLarge: return http::status::payload_too_large;
    case Kind::BadRequest: return http::status::bad_request;
  }
  // Reached only when `kind_` holds no named value. Without a `default`, the compiler can warn
  // when a new kind has no case.
  return http::status::internal_server_error;
}

std::string ProxyError::message() const {
  switch (kind_) {
    case Kind::NotFound: return fmt::format("no such route: {}", core::excerpt(payload_));
    case Kind::Stopped: return "proxy is stopped; POST /api/proxy/start to resume";
    case Kind::Stopping: return "Vorn is stopping";
    // The number is the constant, 32, not one read from a running limit; a limit built with
    // another size would make this text wrong.
    case Kind::Capacity: return fmt::format("proxy at capacity ({} concurrent); retry shortly", kConcurrencyLimit);
    case Kind::NoDescriptors: return fmt::format("proxy {}; retry shortly", descriptor_shortage_text());
    // For these five kinds the tool reads the factory's text as it was given, neither shortened
    // nor prefixed.
    case Kind::Upstream:
    case Kind::Internal:
    case Kind::Forbidden:
    case Kind::TooLarge:
    case Kind::BadRequest: return payload_;
  }
  return payload_;
}

// For example, `stopped()` gives a 503 whose message names the start call, and `too_large(text)` a
// 413 carrying `text`.
Response ProxyError::into_response() const {
  return make_response(status(), data_plane_error_body(message()), "application/json");
}

std::string data_plane_error_body(std::string_view message) {
  core::JsonWriter w;
  w.begin_object().key("error").begin_object();
  w.member("message", message).member("type", "vorn_proxy");
  w.end_object().end_object();
  return w.take();
}

}  // namespace vorn::daemon
