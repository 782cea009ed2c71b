#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::desktop::update {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-"
// and optional build metadata after "+", which takes no part in ordering.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;

  // 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// None for anything that is not exactly a semantic version (no "v", no
// leading zeros in numbers, no empty identifiers).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace vorn::desktop::update
