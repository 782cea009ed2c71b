/*
 * Converts the routing preview request and its answer between records and JSON. There are two ways
 * in: from_members takes values by position and gives none on a mismatch, while read_value finds
 * members by name and returns an error that says what failed. The member names therefore have to
 * agree between kMembers, the writers and the readers.
 */
#include "ipc/routing_preview_records.hpp"

#include "ipc/request_records.hpp"

namespace vorn::ipc {
namespace {

// An optional member: absent or null is none; another type refuses the
// record. The outer optional is the refusal.
template <class T, class Check>
std::optional<std::optional<T>> optional_member(const nlohmann::json* value, Check is_kind) {
  // The typed empty optional fills the outer one, which means "accepted, no value". Returning
  // std::nullopt here would mean refusal instead.
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  // For a string member, null gives an inner none, "x" gives "x", and 5 ends here as a refusal.
  if (!is_kind(*value)) return std::nullopt;
  return std::optional<T>{value->get<T>()};
}

std::optional<std::optional<std::string>> optional_string(const nlohmann::json* value) {
  return optional_member<std::string>(value, [](const nlohmann::json& v) { return v.is_string(); });
}

std::optional<std::optional<double>> optional_number(const nlohmann::json* value) {
  // Integers count as numbers too, so 1 is read as 1.0.
  return optional_member<double>(value, [](const nlohmann::json& v) { return v.is_number(); });
}

std::optional<bool> required_bool(const nlohmann::json* value) {
  // No conversion is made: 0, 1 and "true" are refused.
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace

std::optional<RoutingPreviewRequest> RoutingPreviewRequest::from_members(
    const std::vector<const nlohmann::json*>& values) {
  auto prompt = required_string(values.at(0));
  auto system_prompt = optional_string(values.at(1));
  auto tier_hint = optional_string(values.at(2));
  // For the two optional members this tests the outer layer only, so an absent system prompt
  // passes and one of a wrong type does not.
  if (!prompt || !system_prompt || !tier_hint) return std::nullopt;
  // Each star takes off the outer layer; for the optional members the inner optional moves on into
  // the field.
  return RoutingPreviewRequest{std::move(*prompt), std::move(*system_prompt), std::move(*tier_hint)};
}

std::optional<RoutingPreview> RoutingPreview::from_members(const std::vector<const nlohmann::json*>& values) {
  // The indexes follow RoutingPreview::kMembers, from 0 for the tier to 6 for the fallback flag;
  // reordering that array means renumbering these lines.
  auto tier = required_string(values.at(0));
  auto model = required_string(values.at(1));
  auto category = optional_string(values.at(2));
  auto confidence = optional_number(values.at(3));
  auto cost = optional_number(values.at(4));
  auto rationale = required_string(values.at(5));
  auto fallback_used = required_bool(values.at(6));
  if (!tier || !model || !category || !confidence || !cost || !rationale || !fallback_used) return std::nullopt;
  // The fields are filled by position, so the order must match their declaration. Swapping tier
  // and model would still compile, as both are strings.
  return RoutingPreview{std::move(*tier),     std::move(*model),      std::move(*category), *confidence,
                        *cost,                std::move(*rationale), *fallback_used};
}

void write_record(RecordWriter& out, const RoutingPreviewRequest& request) {
  out.json().begin_object();
  write_member(out, "prompt", request.prompt);
  write_member(out, "system_prompt", request.system_prompt);
  write_member(out, "tier_hint", request.tier_hint);
  out.json().end_object();
}

void write_record(RecordWriter& out, const RoutingPreview& preview) {
  out.json().begin_object();
  write_member(out, "would_route_to_tier", preview.would_route_to_tier);
  write_member(out, "would_route_to_model", preview.would_route_to_model);
  // An optional member without a value is written as null, so the answer has all seven members
  // each time.
  write_member(out, "classifier_category", preview.classifier_category);
  write_member(out, "classifier_confidence", preview.classifier_confidence);
  write_member(out, "estimated_cost_usd", preview.estimated_cost_usd);
  write_member(out, "rationale", preview.rationale);
  write_member(out, "fallback_used", preview.fallback_used);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, RoutingPreviewRequest& out) {
  MemberReader r(value, "RoutingPreviewRequest");
  r.string("prompt", out.prompt);
  r.optional_string("system_prompt", out.system_prompt);
  r.optional_string("tier_hint", out.tier_hint);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, RoutingPreview& out) {
  // The record name appears only in the error for a value that is not an object. After a failed
  // member, the fields read before it keep their new values.
  MemberReader r(value, "RoutingPreview");
  r.string("would_route_to_tier", out.would_route_to_tier);
  r.string("would_route_to_model", out.would_route_to_model);
  r.optional_string("classifier_category", out.classifier_category);
  r.optional_f64("classifier_confidence", out.classifier_confidence);
  r.optional_f64("estimated_cost_usd", out.estimated_cost_usd);
  r.string("rationale", out.rationale);
  r.boolean("fallback_used", out.fallback_used);
  return r.finish();
}

}  // namespace vorn::ipc
