/*
 * Picks a tier and model from the request's text alone, without any I/O. The word count sets a
 * starting tier, a code marker raises it, and a recognised hint then replaces the result, so the
 * order of these steps is their precedence. The model is looked up last, from the final tier.
 */
#include "daemon/api/routing_preview_rule.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "core/utf8.hpp"

namespace vorn::daemon::api {
namespace {

constexpr std::size_t kFastBelowWords = 500;
constexpr std::size_t kReasoningAboveWords = 2000;
constexpr std::array<std::string_view, 5> kCodeMarkers = {"```", "def ", "fn ", "class ", "interface "};
constexpr std::array<std::string_view, 4> kTierIds = {"vorn-reasoning", "vorn-standard", "vorn-fast", "vorn-auto"};
constexpr double kConfidence = 0.5;
constexpr std::string_view kRationale =
    "Backend preview endpoint unavailable \u2014 using local heuristic (word-count + code-pattern).";

std::string examined_text(const ipc::RoutingPreviewRequest& request) {
  if (!request.system_prompt) return request.prompt;
  std::string text;
  text.reserve(request.system_prompt->size() + 1 + request.prompt.size());
  // The space keeps the last word of the system prompt and the first word of the prompt from
  // running together and being counted as one.
  text.append(*request.system_prompt).append(" ").append(request.prompt);
  return text;
}

// Both limits belong to the middle tier: 499 words give fast, 500 and 2000 give standard, 2001
// gives reasoning.
std::string_view tier_for_length(std::size_t words) {
  if (words < kFastBelowWords) return "vorn-fast";
  if (words <= kReasoningAboveWords) return "vorn-standard";
  return "vorn-reasoning";
}

bool looks_like_code(std::string_view text) {
  for (std::string_view marker : kCodeMarkers) {
    // A case-sensitive search anywhere in the text, where one marker is enough; the space at the
    // end of "def " is part of the match.
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The top tier has no step above it, so "vorn-reasoning" stays as it is.
std::string_view one_step_up(std::string_view tier) {
  return tier == "vorn-fast" ? "vorn-standard" : "vorn-reasoning";
}

bool is_known_tier(std::string_view hint) {
  for (std::string_view id : kTierIds) {
    if (hint == id) return true;
  }
  return false;
}

std::string_view model_for(std::string_view tier) {
  if (tier == "vorn-reasoning") return "claude-opus-4-7";
  if (tier == "vorn-standard") return "claude-sonnet-4-6";
  // Reached by "vorn-fast" and also by "vorn-auto", a tier that only a hint can bring in.
  return "claude-haiku-4-5";
}

}  // namespace

ipc::RoutingPreview local_preview_heuristic(const ipc::RoutingPreviewRequest& request) {
  const std::string text = examined_text(request);
  std::string_view tier = tier_for_length(core::count_unicode_words(text));
  if (looks_like_code(text)) tier = one_step_up(tier);
  // An unknown hint is ignored without an error. `tier` only views the hint's characters inside
  // `request`, and is copied into the preview below.
  if (request.tier_hint && is_known_tier(*request.tier_hint)) tier = *request.tier_hint;

  ipc::RoutingPreview preview;
  preview.would_route_to_tier = std::string(tier);
  preview.would_route_to_model = std::string(model_for(tier));
  preview.classifier_confidence = kConfidence;
  preview.rationale = std::string(kRationale);
  preview.fallback_used = true;
  return preview;
}

}  // namespace vorn::daemon::api
