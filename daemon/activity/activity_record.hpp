#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time_format.hpp"

namespace vorn::daemon {

// One answered data-plane request, as the activity log keeps it.
struct ActivityRecord {
  std::string id;  // ULID, 26 characters
  std::optional<std::string> tool_id;
  std::string model_used;
  std::string tier_used;
  double cost_usd = 0.0;
  std::uint32_t latency_ms = 0;
  core::UtcTime ts{};
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint16_t status_code = 0;
  std::optional<std::string> error_message;
  // The top-level "model" the request named, and the model the upstream was
  // sent in its place: another only when a tier choice replaced a Vorn tier.
  // Both none when the body named none that could be read.
  std::optional<std::string> requested_model;
  std::optional<std::string> sent_model;
  // Why the answer's usage could not be read, so its zero counts are not
  // taken for an answer that used none; none when it was read.
  std::optional<std::string> usage_note;
};

}  // namespace vorn::daemon
