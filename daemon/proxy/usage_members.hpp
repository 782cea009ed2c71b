#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "daemon/proxy/token_counts.hpp"

// The members of an answer that tell its model and usage, as both readers
// of usage (the walk and the skim) tell them apart.
namespace vorn::daemon {

enum class UsageMember : std::uint8_t {
  Other,
  Model,
  PromptTokens,
  InputTokens,
  CacheCreationTokens,
  CacheReadTokens,
  CompletionTokens,
  OutputTokens,
  Type,  // an event's type, at the document's top only
};

UsageMember usage_member_of(std::string_view name, bool top_level);

// An object's own token counts, as its last member of each name gives them.
struct OwnCounts {
  std::optional<std::uint32_t> prompt, input, cache_creation, cache_read, completion, output;

  // The count a member of that name sets; none for other names.
  std::optional<std::uint32_t>* named(UsageMember member);
  // The object's counts: input, else prompt; output, else completion.
  TokenCounts<std::optional<std::uint32_t>> counts() const;
};

}  // namespace vorn::daemon
