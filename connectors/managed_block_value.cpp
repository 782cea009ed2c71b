/*
 * Looks up one value in the managed block of a text, by cutting the block out and taking what
 * follows the key on a matching line.
 */
#include "connectors/managed_block_value.hpp"

#include "connectors/formats/managed_block.hpp"

namespace vorn::connectors {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> managed_block_value(std::string_view text, std::string_view key) {
  const auto block = formats::extract_managed_block(text);
  if (!block) return std::nullopt;
  for (const std::string_view line : formats::split_lines(*block)) {
    const std::string_view trimmed = trim(line);
    // With the key `a =`, the line `  a = 5 ` is trimmed to `a = 5` and yields `5`.
    if (trimmed.starts_with(key)) return std::string(trim(trimmed.substr(key.size())));
  }
  return std::string();
}

}  // namespace vorn::connectors
