#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::core {

// How a text ends its lines: no line break at all, only "\n", only "\r\n",
// or both.
enum class LineBreaks { None, Lf, CrLf, Mixed };

// "none", "lf", "crlf", "mixed".
std::string_view line_breaks_name(LineBreaks breaks);

// One line of a hunk: `op` is ' ' (kept), '-' (removed) or '+' (added); the
// text is without its line break.
struct DiffLine {
  char op = ' ';
  std::string text;

  bool operator==(const DiffLine&) const = default;
};

// "@@ -old_start,old_lines +new_start,new_lines @@" and its lines; a side
// without lines starts at the line before the change (0 for an empty text),
// as unified diffs number them.
struct DiffHunk {
  std::size_t old_start = 0;
  std::size_t old_lines = 0;
  std::size_t new_start = 0;
  std::size_t new_lines = 0;
  std::vector<DiffLine> lines;

  bool operator==(const DiffHunk&) const = default;
};

struct LineDiff {
  std::vector<DiffHunk> hunks;
  LineBreaks breaks_before = LineBreaks::None;
  LineBreaks breaks_after = LineBreaks::None;
  // Whether the last line ends with a line break.
  bool final_break_before = false;
  bool final_break_after = false;

  bool operator==(const LineDiff&) const = default;
};

// The unified diff of two texts with three lines of context, from dtl's
// shortest edit script (Wu, Manber and Myers' O(NP) comparison). Lines are
// compared without their line breaks, so a file that only changes "\r\n" to
// "\n" has no hunks; its breaks tell that apart.
LineDiff diff_lines(std::string_view before, std::string_view after);

}  // namespace vorn::core
