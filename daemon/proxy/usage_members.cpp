/*
 * Sorts a JSON member's name into a UsageMember and keeps one object's token counts by that kind.
 * named() gives the slot to set or clear, and counts() then merges the two naming styles into one
 * set.
 */
#include "daemon/proxy/usage_members.hpp"

namespace vorn::daemon {

UsageMember usage_member_of(std::string_view name, bool top_level) {
  if (name == "model") return UsageMember::Model;
  // One suffix test spares the names that are no token count the comparisons below.
  if (!name.ends_with("_tokens")) return name == "type" && top_level ? UsageMember::Type : UsageMember::Other;
  if (name == "prompt_tokens") return UsageMember::PromptTokens;
  if (name == "input_tokens") return UsageMember::InputTokens;
  if (name == "cache_creation_input_tokens") return UsageMember::CacheCreationTokens;
  if (name == "cache_read_input_tokens") return UsageMember::CacheReadTokens;
  if (name == "completion_tokens") return UsageMember::CompletionTokens;
  if (name == "output_tokens") return UsageMember::OutputTokens;
  return UsageMember::Other;
}

std::optional<std::uint32_t>* OwnCounts::named(UsageMember member) {
  switch (member) {
    case UsageMember::PromptTokens: return &prompt;
    case UsageMember::InputTokens: return &input;
    case UsageMember::CacheCreationTokens: return &cache_creation;
    case UsageMember::CacheReadTokens: return &cache_read;
    case UsageMember::CompletionTokens: return &completion;
    case UsageMember::OutputTokens: return &output;
    default: return nullptr;
  }
}

TokenCounts<std::optional<std::uint32_t>> OwnCounts::counts() const {
  // Presence decides, not value: an input of 0 still wins over a prompt of 12, and prompt is used
  // only when input is unset.
  return {.input = input ? input : prompt,
          .cache_creation = cache_creation,
          .cache_read = cache_read,
          .output = output ? output : completion};
}

}  // namespace vorn::daemon
