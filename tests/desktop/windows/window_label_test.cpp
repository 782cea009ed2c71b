/*
 * Checks the mapping from a tool's id to the label of its drift window, and the rule for valid
 * labels on its own. The first test feeds each produced label back into valid_window_label, so the
 * two functions must keep agreeing on the permitted characters.
 */
#include <gtest/gtest.h>

#include "desktop/windows/window_label.hpp"

namespace vorn::desktop::windows {
namespace {

TEST(WindowLabel, DriftLabelKeepsEveryLabelValid) {
  struct Case {
    const char* name;
    std::string tool_id;
    std::string label;
  };
  // A character that labels do not permit becomes one hyphen, so a&b?c#d gives a-b-c-d; the byte
  // 0xff, which is not UTF-8, is replaced too. Its literal is split because \xffb would be read as
  // a single escape.
  const Case cases[] = {
      {"plain id", "codex", "drift-codex"},
      {"hyphenated id", "claude-code", "drift-claude-code"},
      {"dot and blank", "a.b c", "drift-a-b-c"},
      {"empty id", "", "drift-"},
      {"letter beyond ASCII", "caf\u00e9", "drift-caf\u00e9"},
      {"allowed signs", "x/y:z_1", "drift-x/y:z_1"},
      {"query and fragment signs", "a&b?c#d", "drift-a-b-c-d"},
      {"invalid byte", std::string("a\xff" "b"), "drift-a-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drift_window_label(c.tool_id), c.label);
    EXPECT_TRUE(valid_window_label(drift_window_label(c.tool_id)));
  }
}

TEST(WindowLabel, OnlyLettersDigitsAndFourSignsMakeALabel) {
  struct Case {
    const char* name;
    std::string label;
    bool valid;
  };
  const Case cases[] = {
      {"kind label", "inspector", true},
      {"drift label", "drift-claude-code", true},
      {"letters beyond ASCII", "\u00e9t\u00e9", true},
      {"empty", "", false},
      {"blank", "a b", false},
      {"dot", "a.b", false},
      {"control character", "a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_window_label(c.label), c.valid);
  }
}

}  // namespace
}  // namespace vorn::desktop::windows
