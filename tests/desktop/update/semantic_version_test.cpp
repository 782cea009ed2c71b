/*
 * Checks that versions are ordered by the precedence rules of Semantic Versioning and that
 * malformed ones are refused.
 */
#include <gtest/gtest.h>

#include "desktop/update/semantic_version.hpp"

namespace vorn::desktop::update {
namespace {

TEST(SemanticVersion, PrecedenceAndRefusals) {
  // Each is below the next.
  const std::vector<std::string> ascending = {
      "0.3.4", "0.3.5-alpha", "0.3.5-alpha.1", "0.3.5-alpha.beta", "0.3.5-beta.2", "0.3.5-beta.11", "0.3.5-rc.1",
      "0.3.5", "0.3.10",      "0.10.0",        "1.0.0",            "18446744073709551615.0.0"};
  // Comparing neighbours is enough for an ordered list. `beta.2` before `beta.11` shows that
  // numeric parts compare as numbers, not as text.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    auto low = parse_semantic_version(ascending[i]);
    auto high = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(low && high);
    EXPECT_LT(*low, *high);
  }
  // Build metadata is accepted but plays no part in the comparison.
  EXPECT_EQ(*parse_semantic_version("1.2.3+build.7"), *parse_semantic_version("1.2.3"));
  // The last one is 2^64, one more than the largest number accepted above.
  for (const char* bad : {"", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                          "1.2.-3", " 1.2.3", "18446744073709551616.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semantic_version(bad));
  }
}

}  // namespace
}  // namespace vorn::desktop::update
