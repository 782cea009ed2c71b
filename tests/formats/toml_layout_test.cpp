/*
 * Checks the line-level TOML scanner against the full tree parser. Each corpus text goes through
 * both, once with LF and once with CRLF line ends; the statements must tile the text, and each
 * value found in the tree must equal its own slice parsed alone. A second, smaller test pins how
 * headers divide the statements into sections.
 */
#include "connectors/formats/toml_layout.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/formats/toml_tree.hpp"

namespace vorn::connectors::formats {
namespace {

// Documents with the constructs that can fool a line-based reading.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> documents = {
      "d = 1979-05-27 07:32:00Z # a date with a space\n"
      "t = 07:32:00\n"
      "f = -inf\n"
      "n = nan\n"
      "e = 6.626e-34\n"
      "h = 0xDEAD_BEEF\n"
      "b = true#no space before the comment\n",

      "s = \"a # not a comment\"\n"
      "l = 'C:\\path#x'\n"
      "\"a.b\" = 1\n"
      "'c d'.e = 2\n"
      " spaced . key = 3\n"
      "\"\\u00e9\" = \"\\\"\"\n"
      "empty = \"\"\n"
      "empty_literal = ''\n",

      "list = [\n"
      "  { name = \"a]\" }, # comment ]\n"
      "  { name = '}' },\n"
      "  [1, [2, 3]],\n"
      "]\n"
      "it = { \"}\" = 1, a = [1, { b = \"]\" }], c.d = 'x' }\n",

      "ml = \"\"\"\n"
      "one \\\n"
      "   two \"\" three \\\"\"\"\n"
      "x = 1\"\"\"\n"
      "lit = '''\n"
      "[not.a.header]\n"
      "''''\n"
      "after = 1\n",

      "[ a . \"b.c\" ]  # header comment\n"
      "k = 1\n"
      "[[ arr ]]\n"
      "x = 1\n"
      "[arr.sub]\n"
      "y = 2\n"
      "[[arr]]\n"
      "x = 3\n"
      "last = 'no line break at the end'",
  };
  return documents;
}

TEST(TomlLayout, StatementsCoverTheTextAndValuesReadAsToml) {
  // The corpus is written with LF, so the CRLF pass rewrites each text before both parsers see it.
  // Multi-line strings change too, which is harmless because the tree is built from the same
  // converted text.
  for (const std::string& crlf_or_lf : {std::string("\n"), std::string("\r\n")}) {
    for (std::string text : corpus()) {
      if (crlf_or_lf == "\r\n") {
        std::string converted;
        for (const char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = converted;
      }
      auto tree = parse_toml_tree(text);
      ASSERT_TRUE(tree) << tree.error() << "\n" << text;
      auto layout = scan_toml_layout(text);
      ASSERT_TRUE(layout) << text;
      EXPECT_EQ(layout->newline, crlf_or_lf);

      std::size_t pos = 0;
      // Each statement must begin where the previous one ended, so a gap or overlap shows up at
      // the statement that causes it.
      for (const TomlStatement& s : layout->statements) {
        EXPECT_EQ(s.begin, pos) << text;
        pos = s.end;
        // A header such as [arr.sub] has the key {arr, sub}, longer than the array path {arr}, and
        // names a table inside one element, so a plain path lookup is not expected to find it.
        const bool below_array = std::any_of(layout->sections.begin(), layout->sections.end(), [&](const auto& sec) {
          return sec.array && s.key.size() > sec.path.size() && toml_path_starts_with(s.key, sec.path);
        });
        if (s.kind == TomlLineKind::Table && !below_array) {
          const toml::node* table = find_toml_node(*tree, s.key);
          EXPECT_TRUE(table != nullptr && table->is_table()) << text;
        }
        if (s.kind != TomlLineKind::KeyValue) continue;
        const toml::node* expected = find_toml_node(*tree, layout->full_path(s));
        if (expected == nullptr) continue;  // inside an array of tables
        // The slice is given a key of its own to form a document: for "t = 07:32:00" this parses
        // "v = 07:32:00". A range that is too short or too long fails to parse or compares
        // unequal.
        const std::string alone = "v = " + text.substr(s.value_begin, s.value_end - s.value_begin);
        auto value = parse_toml_tree(alone);
        ASSERT_TRUE(value) << alone;
        // The corpus holds "n = nan", so this comparison has to treat two NaNs as the same, unlike
        // ==.
        EXPECT_TRUE(same_toml_values(*expected, *value->get("v"))) << alone;
      }
      // Together with the loop this proves full coverage, including the text that ends without a
      // line break.
      EXPECT_EQ(pos, text.size());
    }
  }
}

TEST(TomlLayout, SectionsFollowHeaders) {
  // The statements are numbered a=0, [x]=1, comment=2, b=3, [[y]]=4. Section 0 is the part before
  // any header, a section's first is its header, and last is one past its end, so [x] spans 1 to
  // 4.
  auto layout = scan_toml_layout("a = 1\n[x]\n# c\nb = 2\n[[y]]\n\n");
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->sections.size(), 3u);
  EXPECT_EQ(layout->sections[0].last, 1u);
  EXPECT_EQ(layout->sections[1].path, (TomlPath{"x"}));
  EXPECT_EQ(layout->sections[1].first, 1u);
  EXPECT_EQ(layout->sections[1].last, 4u);
  EXPECT_TRUE(layout->sections[2].array);
  EXPECT_EQ(layout->full_path(layout->statements[3]), (TomlPath{"x", "b"}));
}

}  // namespace
}  // namespace vorn::connectors::formats
