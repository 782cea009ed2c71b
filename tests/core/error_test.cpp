/*
 * Pins the wording of CoreError: its message(), its debug() form, and the cause it carries, for
 * errors built through its factory functions. A table holds the fixed texts, and the later tests
 * take up what differs by source: words that come from the system, path bytes that are not UTF-8,
 * and kinds without a cause. The paths are plain values here and nothing is opened.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace vorn::core {
namespace {

struct MessageCase {
  const char* name;
  CoreError error;
  std::string message;
};

TEST(CoreError, MessagesFollowTheirFixedTexts) {
  const std::vector<MessageCase> cases = {
      {"io from text", CoreError::io_invalid_input("config path has no parent"), "io: config path has no parent"},
      {"json", CoreError::json({"expected value", 3, 7}), "json: expected value at line 3 column 7"},
      {"tool not found", CoreError::tool_not_found("nope"), "tool not found: nope"},
      {"config parse", CoreError::config_parse("/h/a.json", "bad"), "config parse error in /h/a.json: bad"},
      {"backup missing", CoreError::backup_missing("codex"), "backup missing for codex"},
      {"drift names observed first", CoreError::drift("/b/s.json", "aaa", "bbb"),
       "drift detected: managed section in /b/s.json hash aaa != bbb"},
      {"not configured", CoreError::not_configured("x"), "not configured: x"},
      {"upstream", CoreError::upstream("refused"), "upstream error: refused"},
      {"invalid api key", CoreError::invalid_api_key(), "invalid api key"},
      {"busy", CoreError::busy("lock"), "resource busy: lock"},
      {"other has no prefix", CoreError::other("no home directory"), "no home directory"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each wrong text under its
  // row's name.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.name;
}

TEST(CoreError, IoFromSystemFailureUsesTheSystemText) {
  auto e = CoreError::io_errno(ENOENT);
  EXPECT_EQ(e.message(), "io: No such file or directory (os error 2)");
  // Must stop the test on null, as the next line reads through the pointer.
  ASSERT_NE(e.io_cause(), nullptr);
  EXPECT_EQ(e.io_cause()->code.value(), ENOENT);
}

TEST(CoreError, UnshowablePathBytesBecomeReplacementCharacters) {
  const std::filesystem::path raw(std::string("/h/bad\xff\xfe.json"));
  auto parse = CoreError::config_parse(raw, "m");
  // 0xFF and 0xFE each become one U+FFFD (EF BF BD), so two bad bytes give two marks in a row, not
  // one for the pair.
  EXPECT_EQ(parse.message(), "config parse error in /h/bad\xEF\xBF\xBD\xEF\xBF\xBD.json: m");
  EXPECT_EQ(parse.path(), raw);  // the payload keeps the exact bytes
  auto drift = CoreError::drift(raw, "o", "e");
  EXPECT_EQ(drift.message(), "drift detected: managed section in /h/bad\xEF\xBF\xBD\xEF\xBF\xBD.json hash o != e");
}

TEST(CoreError, OnlyIoAndJsonHaveACause) {
  EXPECT_NE(CoreError::io_errno(EACCES).io_cause(), nullptr);
  EXPECT_NE(CoreError::json({"x", 1, 1}).json_cause(), nullptr);
  for (const auto& e : {CoreError::backup_missing("t"), CoreError::drift("p", "a", "b"), CoreError::other("o")}) {
    EXPECT_EQ(e.io_cause(), nullptr);
    EXPECT_EQ(e.json_cause(), nullptr);
  }
}

TEST(CoreError, DebugFormNamesTheVariantAndFieldsInOrder) {
  EXPECT_EQ(CoreError::invalid_api_key().debug(), "InvalidApiKey");
  EXPECT_EQ(CoreError::busy("x").debug(), "Busy(\"x\")");
  // The second argument is the observed hash and the third the expected one. Both are plain
  // strings, so a swapped call would still compile; the letters "o" and "e" make it show here.
  EXPECT_EQ(CoreError::drift("/p", "o", "e").debug(), "Drift { path: \"/p\", observed: \"o\", expected: \"e\" }");
  EXPECT_EQ(CoreError::config_parse("/p", "m").debug(), "ConfigParse { path: \"/p\", message: \"m\" }");
}

}  // namespace
}  // namespace vorn::core
