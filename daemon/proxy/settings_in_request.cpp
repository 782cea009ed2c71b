/*
 * Applies a user's settings to one request: which tier its tool gets and whether it asks for no
 * retention. The handler passes the result of chosen_tier to apply_tier_choice, which edits the
 * body in place through body_with_tier and returns the facts its entry needs.
 */
#include "daemon/proxy/settings_in_request.hpp"

#include <string>
#include <utility>

#include "daemon/proxy/top_level_member.hpp"

namespace vorn::daemon {

std::optional<std::string_view> chosen_tier(const manifest::Settings& settings,
                                            const std::optional<std::string>& tool) {
  if (tool) return settings.tier_for(*tool);
  if (settings.default_tier) return *settings.default_tier;
  return std::nullopt;
}

bool asks_no_retain(const manifest::Settings& settings, const std::optional<std::string>& tool) {
  return tool && !settings.shares_data(*tool);
}

std::optional<std::string> body_with_tier(std::string_view body, std::string_view asked, std::string_view tier) {
  // A tier id needs no escape between quotes; a stored value that is none
  // (a manifest edited by hand) is not sent.
  if (asked == tier || !manifest::is_tier_id(asked) || !manifest::is_tier_id(tier)) return std::nullopt;
  const std::optional<JsonSpan> model = top_level_member(body, "model");
  // A model that is not a string, such as a number or null, is left as it came.
  if (!model || body[model->begin] != '"') return std::nullopt;
  std::string spliced;
  // The span includes the old quotes, so two bytes are added for the new ones: in a 20-byte body,
  // "aa" (4 bytes) replaced by a 4-letter tier gives 20 - 4 + 4 + 2 = 22.
  spliced.reserve(body.size() - (model->end - model->begin) + tier.size() + 2);
  spliced.append(body.substr(0, model->begin));
  spliced += '"';
  spliced.append(tier);
  spliced += '"';
  spliced.append(body.substr(model->end));
  return spliced;
}

RequestFacts apply_tier_choice(std::string& body, bool makes_entry, std::optional<std::string_view> chosen,
                               std::optional<std::string> tool) {
  RequestFacts facts{std::move(tool), std::nullopt, std::nullopt};
  if (!makes_entry && !chosen) return facts;
  facts.requested_model = requested_model(body);
  // Both models start equal; sent_model changes only together with the body, so it names what is
  // really sent.
  facts.sent_model = facts.requested_model;
  if (!chosen || !facts.requested_model) return facts;
  if (std::optional<std::string> spliced = body_with_tier(body, *facts.requested_model, *chosen)) {
    body = std::move(*spliced);
    facts.sent_model = std::string(*chosen);
  }
  return facts;
}

}  // namespace vorn::daemon
