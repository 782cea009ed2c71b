/*
 * Checks that comparison ignores case for ASCII letters alone, in either argument order.
 */
#include <gtest/gtest.h>

#include "core/ascii.hpp"

namespace vorn::core {
namespace {

TEST(Ascii, CaseBlindEquality) {
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  };
  // Bytes 0x40 and 0x60 in the last row differ only in bit 0x20, as 'A' and 'a' do, so folding
  // without a range check would equate them.
  const Row rows[] = {
      {"same text", "bearer", "bearer", true},
      {"other case", "BeArEr", "bearer", true},
      {"both empty", "", "", true},
      {"prefix only", "bear", "bearer", false},
      {"letters beyond ASCII are not folded", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},
      {"neighbours of the letters", "@[", "`{", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ascii_iequals(row.a, row.b), row.equal);
    EXPECT_EQ(ascii_iequals(row.b, row.a), row.equal);
  }
}

}  // namespace
}  // namespace vorn::core
