/*
 * Checks how a window's name and opening argument become its label and page address, then walks
 * the whole catalogue to see that its names are unique and that the grants let each window be
 * closed. A window is looked up by name first, and both label and address are worked out from the
 * row found.
 */
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "desktop/config/window_grants.hpp"
#include "desktop/windows/window_catalogue.hpp"

namespace vorn::desktop::windows {
namespace {

TEST(WindowCatalogue, AnOpeningsArgumentGivesItsLabelAndPage) {
  struct Case {
    const char* name;
    std::string window;
    std::string argument;
    std::string label;
    std::string uri;
  };
  // The same argument is treated in two ways: "a&b c" becomes a-b-c in the label but a%26b%20c in
  // the address. An empty argument leaves the query out for shell, yet drift keeps ?tool= with
  // nothing after it.
  const Case cases[] = {
      {"shell on its default view", "shell", "", "shell", "vorn-ui://app/shell/index.html"},
      {"shell on a view", "shell", "settings", "shell", "vorn-ui://app/shell/index.html?view=settings"},
      {"window without an argument key", "logs", "ignored", "logs", "vorn-ui://app/logs/index.html"},
      {"drift dialog of a tool", "drift", "a&b c", "drift-a-b-c", "vorn-ui://app/drift/index.html?tool=a%26b%20c"},
      {"drift dialog of an empty id", "drift", "", "drift-", "vorn-ui://app/drift/index.html?tool="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowRow* row = find_window_row(c.window);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(window_label(*row, c.argument), c.label);
    EXPECT_EQ(window_uri(*row, c.argument), c.uri);
  }
  // settings is a view of the shell window, not a window of its own.
  EXPECT_EQ(find_window_row("settings"), nullptr);
}

// The window grants name windows in a list of its own, which holds labels of
// no window of ours too; the catalogue's must be there.
TEST(WindowCatalogue, GrantsAgreeWithTheCatalogue) {
  std::set<std::string_view> names;
  for (const WindowRow& row : window_catalogue()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    EXPECT_TRUE(config::operation_allowed("close", row.name)) << "not in the desktop-windows group";
  }
}

}  // namespace
}  // namespace vorn::desktop::windows
