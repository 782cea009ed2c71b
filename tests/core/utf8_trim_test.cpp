#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace vorn::core {
namespace {

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceCharactersAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> table = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085", ""},
      {" a b \n", "a b"},
      {"\u3000{}\u00a0", "{}"},
      // not white space: the zero-width space and the byte-order mark
      {"\u200b{}\ufeff", "\u200b{}\ufeff"},
      {"\u00e9 ", "\u00e9"},
  };
  for (const auto& c : table) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn::core
