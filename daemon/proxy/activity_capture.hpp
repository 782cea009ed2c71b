#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/activity/activity_log.hpp"
#include "daemon/activity/activity_record.hpp"
#include "daemon/cap/unsettled_cost.hpp"
#include "daemon/proxy/answer_decoder.hpp"
#include "daemon/proxy/upstream_exchange.hpp"
#include "daemon/proxy/usage_reader.hpp"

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

// What the entry records of the request itself.
struct RequestFacts {
  std::optional<std::string> tool_id;          // the tool that sent it
  std::optional<std::string> requested_model;  // the top-level "model" its body named
  std::optional<std::string> sent_model;       // what the upstream was sent in its place
};

// What an answer's head tells of its body.
struct AnswerForm {
  ContentCoding coding = ContentCoding::Identity;
  bool event_stream = false;  // its content type is text/event-stream

  static AnswerForm of(const HeaderList& headers);
};

// Follows one answer's body to the tool: reads the whole of it for its
// model and token counts as it passes (a compressed body through a decoded
// copy, its memory taken from `decoding` when one is given), and records
// exactly one activity entry, when the body ends, fails, the tool goes
// away, or the body is abandoned (the capture is destroyed unrecorded). The
// answer's cost, counted toward the day from its head on, is settled by the
// entry.
class ActivityCapture {
 public:
  using Clock = std::chrono::steady_clock;

  ActivityCapture(RoutingHeaders facts, Clock::time_point start, std::uint16_t status,
                  std::shared_ptr<ActivityLog> log, AnswerForm form = {},
                  std::shared_ptr<DecoderBudget> decoding = nullptr, RequestFacts request = {},
                  UnsettledCost cost = {});
  ~ActivityCapture();
  ActivityCapture(const ActivityCapture&) = delete;
  ActivityCapture& operator=(const ActivityCapture&) = delete;

  void on_chunk(std::string_view bytes);
  // The tool has been sent all the bytes read so far.
  void sent();
  // Records the entry; later calls do nothing.
  void record();
  // Records the entry of an answer that ended abnormally, with what was
  // captured up to then and the reason; later calls do nothing.
  void fail(std::string error_message);
  // Records the entry of an answer the tool went away from before its end:
  // how many of its events (or bytes) the tool had been sent. A tool that
  // had been sent the answer's last part (the event that ends a stream, or
  // a JSON document whole) had the whole answer, whatever the upstream
  // still sends: its entry is that of an answer that ended.
  void tool_left();
  // Takes the body's last bytes and records the entry.
  void finish(std::string_view last_bytes);

 private:
  void record_usage(Usage usage);
  // Why the usage is not read (in part or at all); none while it is.
  std::optional<std::string> usage_unread() const;
  // The events read so far, when they could all be read.
  std::optional<std::uint64_t> events_read() const;

  RoutingHeaders facts_;
  UnsettledCost cost_;
  RequestFacts request_;
  Clock::time_point start_;
  std::uint16_t status_;
  std::shared_ptr<ActivityLog> log_;
  AnswerForm form_;
  std::optional<std::string> error_message_;
  UsageReader reader_;
  std::shared_ptr<DecoderBudget> decoding_;  // outlives the decoder
  std::unique_ptr<AnswerDecoder> decoder_;
  // Why nothing of the answer is read: a coding not decoded here, or the
  // decoding budget ran out.
  std::optional<std::string> unreadable_;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t bytes_sent_ = 0;
  std::optional<std::uint64_t> events_sent_ = 0;
  bool complete_sent_ = false;
  bool recorded_ = false;
};

// Why an answer's usage was not read, as its entry says.
inline constexpr std::string_view kUsageNotDecoded =
    "the usage could not be read: the answer's compression is not gzip, deflate or br";
inline constexpr std::string_view kUsageOverBudget =
    "the usage could not be read: too many compressed answers were being read at once";
inline constexpr std::string_view kUsageDamaged = "the usage could not be read: the answer's compressed data is damaged";
inline constexpr std::string_view kUsagePastLimit =
    "the usage could not be read past the first 64 MiB of the decompressed answer";

// The text of an entry whose tool went away: "the tool closed the
// connection after 3 of the answer's events", or bytes.
std::string tool_left_text(std::uint64_t count, bool events);

// Milliseconds since `start`, capped at the largest 32-bit value.
std::uint32_t latency_millis(ActivityCapture::Clock::duration elapsed);

}  // namespace vorn::daemon
