#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/activity_log.hpp"
#include "daemon/activity_record.hpp"
#include "daemon/proxy/upstream_exchange.hpp"

namespace vorn::daemon {

// The routing facts of one answer, from its x-vorn-* headers.
struct RoutingHeaders {
  std::string model_used;
  std::string tier_used;
  double cost_usd = 0.0;

  // Reads the last value of each header; an empty value or one with bytes
  // outside visible ASCII and tab counts as absent.
  static RoutingHeaders from_headers(const HeaderList& headers);
};

// The member "model" of the request body's top-level JSON object, when it is
// a non-empty string.
std::optional<std::string> requested_model(std::string_view body);

struct Usage {
  std::optional<std::string> model;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
};

// The model and token counts named in an answer body: one JSON document, or
// an event stream whose "data:" lines carry JSON events.
Usage extract_usage(std::string_view captured);

// Follows one answer's body to the tool: keeps a copy of its first 1 MiB (cut
// back to the last whole UTF-8 character) and
// records exactly one activity entry, when the body ends, fails, or is
// abandoned (the capture is destroyed unrecorded).
class ActivityCapture {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCaptureLimit = 1024 * 1024;

  ActivityCapture(RoutingHeaders facts, Clock::time_point start, std::uint16_t status,
                  std::shared_ptr<ActivityLog> log);
  ~ActivityCapture();
  ActivityCapture(const ActivityCapture&) = delete;
  ActivityCapture& operator=(const ActivityCapture&) = delete;

  void on_chunk(std::string_view bytes);
  // Records the entry; later calls do nothing.
  void record();
  // Records the entry of an answer that ended abnormally, with what was
  // captured up to then and the reason; later calls do nothing.
  void fail(std::string error_message);
  // Takes the body's last bytes and records the entry. When nothing came
  // before them (an answer that arrived whole), they are read where they
  // lie rather than copied.
  void finish(std::string_view last_bytes);

 private:
  void record_usage(Usage usage);

  RoutingHeaders facts_;
  Clock::time_point start_;
  std::uint16_t status_;
  std::shared_ptr<ActivityLog> log_;
  std::optional<std::string> error_message_;
  std::string captured_;
  bool capture_full_ = false;
  bool recorded_ = false;
};

// Milliseconds since `start`, capped at the largest 32-bit value.
std::uint32_t latency_millis(ActivityCapture::Clock::duration elapsed);

}  // namespace vorn::daemon
