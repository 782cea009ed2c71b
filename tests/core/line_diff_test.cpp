/*
 * Checks diff_lines by turning its hunks into unified-diff text, so a whole result can be compared
 * as one string. Line text and line breaks are reported apart: a change in the breaks alone leaves
 * the hunks empty and shows only in the breaks and final_break fields.
 */
#include <gtest/gtest.h>

#include "core/line_diff.hpp"

namespace vorn::core {
namespace {

using Lines = std::vector<DiffLine>;

// The hunks as unified-diff text, for readable expectations.
std::string unified(const LineDiff& diff) {
  std::string out;
  for (const DiffHunk& h : diff.hunks) {
    out += "@@ -" + std::to_string(h.old_start) + "," + std::to_string(h.old_lines) + " +" +
           std::to_string(h.new_start) + "," + std::to_string(h.new_lines) + " @@\n";
    // The line feed is added here because the text of a DiffLine carries no break, not even the
    // carriage return of a CRLF file.
    for (const DiffLine& line : h.lines) out += line.op + line.text + "\n";
  }
  return out;
}

TEST(LineDiff, HunksAsUnifiedDiffsNumberThem) {
  struct Row {
    const char* name;
    std::string before;
    std::string after;
    std::string hunks;
  };
  const std::string twelve = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  const std::vector<Row> rows = {
      {"same", "a\nb\n", "a\nb\n", ""},
      {"first line edited", "a\nb\nc\n", "x\nb\nc\n", "@@ -1,3 +1,3 @@\n-a\n+x\n b\n c\n"},
      {"line added at the end", "a\nb\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
      {"line removed", "a\nb\nc\n", "a\nc\n", "@@ -1,3 +1,2 @@\n a\n-b\n c\n"},
      {"new file", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"emptied file", "a\n", "", "@@ -1,1 +0,0 @@\n-a\n"},
      {"two edits far apart are two hunks", twelve, "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n",
       "@@ -1,5 +1,5 @@\n 1\n-2\n+X\n 3\n 4\n 5\n@@ -8,5 +8,5 @@\n 8\n 9\n 10\n-11\n+Y\n 12\n"},
      {"a shorter result", twelve, "1\n2\n3\n4\n5\n6\n12\n",
       "@@ -4,9 +4,4 @@\n 4\n 5\n 6\n-7\n-8\n-9\n-10\n-11\n 12\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(unified(diff_lines(row.before, row.after)), row.hunks);
  }
}

TEST(LineDiff, LineBreaksAreToldApartFromTheLines) {
  const LineDiff only_breaks = diff_lines("a\r\nb\r\n", "a\nb\n");
  EXPECT_TRUE(only_breaks.hunks.empty());
  EXPECT_EQ(only_breaks.breaks_before, LineBreaks::CrLf);
  EXPECT_EQ(only_breaks.breaks_after, LineBreaks::Lf);

  const LineDiff kept = diff_lines("a = 1\r\nb = 2\r\n", "a = 1\r\nb = 3\r\n");
  EXPECT_EQ(unified(kept), "@@ -1,2 +1,2 @@\n a = 1\n-b = 2\n+b = 3\n");
  EXPECT_EQ(kept.breaks_before, LineBreaks::CrLf);
  EXPECT_EQ(kept.breaks_after, LineBreaks::CrLf);

  // One CRLF and one LF make Mixed. A single line without a break, as in the next check, is None
  // and not a guess at Lf.
  EXPECT_EQ(diff_lines("a\r\nb\n", "").breaks_before, LineBreaks::Mixed);
  EXPECT_EQ(diff_lines("one line", "").breaks_before, LineBreaks::None);

  // Both texts have the lines a and b, so only the two flags can tell them apart.
  const LineDiff final_break = diff_lines("a\nb", "a\nb\n");
  EXPECT_TRUE(final_break.hunks.empty());
  EXPECT_FALSE(final_break.final_break_before);
  EXPECT_TRUE(final_break.final_break_after);
  EXPECT_EQ(line_breaks_name(LineBreaks::CrLf), "crlf");
}

}  // namespace
}  // namespace vorn::core
