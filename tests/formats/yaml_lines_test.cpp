/*
 * Checks how one top-level key is set in YAML text. The first matching line is replaced where it
 * stands, or a new line goes at the end, and the value comes out double-quoted. Edits that should
 * succeed run through a helper, while refusals call the function directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/formats/yaml_lines.hpp"

namespace vorn::connectors::formats {
namespace {

std::string upsert(std::string_view text, std::string_view key, std::string_view value) {
  // A failed edit records a test failure and yields an empty string, because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  auto result = upsert_yaml_top_level_key(text, key, value);
  EXPECT_TRUE(result) << (result ? "" : result.error().message());
  return result ? *result : std::string();
}

TEST(UpsertYamlTopLevelKey, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", "GOOSE_MODEL: \"vorn-auto\"\n"},
      {"appended after the last line", "a: 1", "a: 1\nGOOSE_MODEL: \"vorn-auto\"\n"},
      {"replaced in place, crlf dropped", "a: 1\r\nGOOSE_MODEL: gpt\r\nb: 2\r\n",
       "a: 1\nGOOSE_MODEL: \"vorn-auto\"\nb: 2\n"},
      {"later matches dropped", "GOOSE_MODEL: x\nb: 2\nGOOSE_MODEL: y\n", "GOOSE_MODEL: \"vorn-auto\"\nb: 2\n"},
      {"indented or other case: appended", "  GOOSE_MODEL: x\ngoose_model: y\n",
       "  GOOSE_MODEL: x\ngoose_model: y\nGOOSE_MODEL: \"vorn-auto\"\n"},
      {"longer key: untouched", "GOOSE_MODEL_X: 1\n", "GOOSE_MODEL_X: 1\nGOOSE_MODEL: \"vorn-auto\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(upsert(c.text, "GOOSE_MODEL", "vorn-auto"), c.expected) << c.name;
}

TEST(UpsertYamlTopLevelKey, ValueIsEscapedAndLineBreaksRefused) {
  EXPECT_EQ(upsert("", "K", "a\"b\\c"), "K: \"a\\\"b\\\\c\"\n");
  // Written raw, this value would start a second line and so add a key `y`.
  EXPECT_FALSE(upsert_yaml_top_level_key("", "K", "x\ny: z"));
  EXPECT_FALSE(upsert_yaml_top_level_key("", "a: b", "x"));
  EXPECT_FALSE(upsert_yaml_top_level_key("", "", "x"));
}

}  // namespace
}  // namespace vorn::connectors::formats
