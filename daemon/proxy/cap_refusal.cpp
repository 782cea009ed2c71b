/*
 * Words the cap's standing as one message, wraps it in one of two JSON error bodies according to
 * the request's path, and returns it as a 402 marked not to be retried.
 */
#include "daemon/proxy/cap_refusal.hpp"

#include "core/json_writer.hpp"
#include "daemon/proxy/forwarded_request.hpp"

namespace vorn::daemon {
namespace {

// {"type":"error","error":{"type":"billing_error","message":…}}
std::string anthropic_body(std::string_view message) {
  core::JsonWriter w;
  w.begin_object().member("type", "error").key("error").begin_object();
  w.member("type", "billing_error").member("message", message);
  w.end_object().end_object();
  return w.take();
}

// {"error":{"message":…,"type":"insufficient_quota","param":null,"code":"daily_cost_cap_reached"}}
std::string openai_body(std::string_view message) {
  core::JsonWriter w;
  w.begin_object().key("error").begin_object();
  // `param` is written as an explicit null rather than left out, so the object has all four
  // members.
  w.member("message", message).member("type", "insufficient_quota").key("param").null();
  w.member("code", "daily_cost_cap_reached");
  w.end_object().end_object();
  return w.take();
}

}  // namespace

Response cap_refusal(const CapStanding& standing, std::string_view api_path) {
  const std::string message = cap_reached_message(standing);
  // A non-empty `upstream_prefix` picks the Anthropic body and an empty one the OpenAI body, so a
  // change to that mapping also changes the error shape here.
  const bool anthropic = !upstream_prefix(api_path).empty();
  Response res = make_response(http::status::payment_required, anthropic ? anthropic_body(message) : openai_body(message),
                               "application/json");
  res.set("x-should-retry", "false");
  return res;
}

}  // namespace vorn::daemon
