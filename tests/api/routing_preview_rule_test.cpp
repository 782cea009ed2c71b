/*
 * Pins the local rule that guesses a tier and model for a prompt. Words of the prompt and the
 * system prompt are counted together: fewer than 500 give the fast tier, 500 to 2000 the standard
 * one, and more the reasoning one. A code marker raises a short text to standard and a
 * middle-sized one to reasoning, and a known tier id given as hint overrides both. Each row builds
 * a request with the helpers and checks the tier and the model it leads to.
 */
#include <string>

#include <gtest/gtest.h>

#include "daemon/api/routing_preview_rule.hpp"

namespace vorn::daemon::api {
namespace {

// `n` words "w" separated by single spaces.
std::string words(std::size_t n) {
  // Only the first word lacks the leading space, so `words(3)` is "w w w" and `words(0)` is empty.
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "w" : " w";
  return text;
}

ipc::RoutingPreviewRequest prompt(std::string text, std::optional<std::string> system = std::nullopt,
                                  std::optional<std::string> hint = std::nullopt) {
  return ipc::RoutingPreviewRequest{std::move(text), std::move(system), std::move(hint)};
}

struct Row {
  const char* name;
  ipc::RoutingPreviewRequest request;
  const char* tier;
  const char* model;
};

// A hint counts only if it equals a tier id exactly. "fast", "VORN-FAST" and "vorn-fast "
// therefore fall back to the word count.
TEST(LocalPreviewRule, TierFromLengthCodeAndHint) {
  // The marker `def ` includes its trailing space, so "abc def" does not match. Prompt "x" with
  // system prompt "def" does, because they are joined, system prompt first, as "def x". 498 words
  // plus "a" and "b" make 500 when U+00A0 parts them and 499 when U+200B joins them. The literals
  // are split before "b" because it is a hex digit and would be taken into the escape.
  const Row rows[] = {
      {"499 words", prompt(words(499)), "vorn-fast", "claude-haiku-4-5"},
      {"500 words", prompt(words(500)), "vorn-standard", "claude-sonnet-4-6"},
      {"2000 words", prompt(words(2000)), "vorn-standard", "claude-sonnet-4-6"},
      {"2001 words", prompt(words(2001)), "vorn-reasoning", "claude-opus-4-7"},
      {"system prompt words count", prompt(words(250), words(250)), "vorn-standard", "claude-sonnet-4-6"},
      {"empty system prompt adds nothing", prompt(words(499), ""), "vorn-fast", "claude-haiku-4-5"},
      {"white space only", prompt(" \t\n\xE3\x80\x80"), "vorn-fast", "claude-haiku-4-5"},
      // 499 words joined by U+00A0 (a space) and U+200B (not a space).
      {"no-break space separates", prompt(words(498) + " a\xC2\xA0" "b"), "vorn-standard", "claude-sonnet-4-6"},
      {"zero width space joins", prompt(words(498) + " a\xE2\x80\x8B" "b"), "vorn-fast", "claude-haiku-4-5"},
      {"fence", prompt(words(9) + " ```"), "vorn-standard", "claude-sonnet-4-6"},
      {"def on 600 words", prompt(words(600) + " def f"), "vorn-reasoning", "claude-opus-4-7"},
      {"code on 3000 words", prompt(words(3000) + " fn main"), "vorn-reasoning", "claude-opus-4-7"},
      {"marker inside a word", prompt("a subclass of b"), "vorn-standard", "claude-sonnet-4-6"},
      {"interface marker", prompt("interface X"), "vorn-standard", "claude-sonnet-4-6"},
      {"marker in the system prompt", prompt("hello", "class A"), "vorn-standard", "claude-sonnet-4-6"},
      {"marker across the joining space", prompt("x", "def"), "vorn-standard", "claude-sonnet-4-6"},
      {"capitals are not code", prompt("Def f FN g CLASS h"), "vorn-fast", "claude-haiku-4-5"},
      {"def at the very end", prompt("abc def"), "vorn-fast", "claude-haiku-4-5"},
      {"two backquotes", prompt("``x`` `y`"), "vorn-fast", "claude-haiku-4-5"},
      {"hint auto", prompt(words(3000), std::nullopt, "vorn-auto"), "vorn-auto", "claude-haiku-4-5"},
      {"hint fast over code", prompt(words(3000) + " ```", std::nullopt, "vorn-fast"), "vorn-fast",
       "claude-haiku-4-5"},
      {"hint reasoning", prompt("hi", std::nullopt, "vorn-reasoning"), "vorn-reasoning", "claude-opus-4-7"},
      {"hint standard", prompt("hi", std::nullopt, "vorn-standard"), "vorn-standard", "claude-sonnet-4-6"},
      {"hint without prefix ignored", prompt("hi", std::nullopt, "fast"), "vorn-fast", "claude-haiku-4-5"},
      {"hint in capitals ignored", prompt(words(600), std::nullopt, "VORN-FAST"), "vorn-standard",
       "claude-sonnet-4-6"},
      {"hint with a space ignored", prompt(words(600), std::nullopt, "vorn-fast "), "vorn-standard",
       "claude-sonnet-4-6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ipc::RoutingPreview preview = local_preview_heuristic(row.request);
    EXPECT_EQ(preview.would_route_to_tier, row.tier);
    EXPECT_EQ(preview.would_route_to_model, row.model);
  }
}

TEST(LocalPreviewRule, FixedFields) {
  const ipc::RoutingPreview preview = local_preview_heuristic(prompt("hello"));
  EXPECT_EQ(preview.classifier_category, std::nullopt);
  // 0.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(preview.classifier_confidence, 0.5);
  EXPECT_EQ(preview.estimated_cost_usd, std::nullopt);
  EXPECT_EQ(preview.rationale,
            "Backend preview endpoint unavailable \xE2\x80\x94 using local heuristic (word-count + code-pattern).");
  EXPECT_TRUE(preview.fallback_used);
}

}  // namespace
}  // namespace vorn::daemon::api
