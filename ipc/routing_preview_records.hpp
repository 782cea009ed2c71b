/*
 * Declares the routing preview request and answer, with their JSON writers and two kinds of
 * reader. The same two records serve the local route and the exchange with the upstream, so a
 * changed member affects both.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// Body of POST /api/routing-preview, and of the request to the upstream.
struct RoutingPreviewRequest {
  std::string prompt;
  std::optional<std::string> system_prompt;
  std::optional<std::string> tier_hint;

  // from_members expects its values in this order: index 0 is the prompt, 1 the system prompt, 2
  // the tier hint.
  static constexpr std::array<std::string_view, 3> kMembers = {"prompt", "system_prompt", "tier_hint"};
  static std::optional<RoutingPreviewRequest> from_members(const std::vector<const nlohmann::json*>& values);

  bool operator==(const RoutingPreviewRequest&) const = default;
};

// The answer of the route; the upstream's answer is read in the same form.
struct RoutingPreview {
  std::string would_route_to_tier;
  std::string would_route_to_model;
  std::optional<std::string> classifier_category;
  // None is distinct from 0.0: it is written as null, and the readers accept any number without a
  // range check.
  std::optional<double> classifier_confidence;
  std::optional<double> estimated_cost_usd;
  std::string rationale;
  bool fallback_used = false;

  static constexpr std::array<std::string_view, 7> kMembers = {
      "would_route_to_tier", "would_route_to_model", "classifier_category", "classifier_confidence",
      "estimated_cost_usd",  "rationale",            "fallback_used"};
  static std::optional<RoutingPreview> from_members(const std::vector<const nlohmann::json*>& values);

  // Compares the doubles exactly, so a NaN confidence or cost makes a record unequal even to its
  // own copy.
  bool operator==(const RoutingPreview&) const = default;
};

void write_record(RecordWriter& out, const RoutingPreviewRequest& request);
void write_record(RecordWriter& out, const RoutingPreview& preview);

ReadStatus read_value(const nlohmann::json& value, RoutingPreviewRequest& out);
ReadStatus read_value(const nlohmann::json& value, RoutingPreview& out);

}  // namespace vorn::ipc
