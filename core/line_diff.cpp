/*
 * Compares two texts line by line and returns unified hunks. Each text is first split into bare
 * lines, with its kind of line break and whether it ends in one noted on the side; dtl then sees
 * only the lines, and its hunks are copied into the plain result types.
 */
#include "core/line_diff.hpp"

#include <dtl/dtl.hpp>

namespace vorn::core {
namespace {

using Lines = std::vector<std::string>;

struct SplitText {
  Lines lines;
  LineBreaks breaks = LineBreaks::None;
  bool final_break = false;
};

// Once Mixed, the result stays Mixed, since neither kind of break equals it.
LineBreaks joined(LineBreaks seen, LineBreaks next) {
  if (seen == LineBreaks::None || seen == next) return next;
  return LineBreaks::Mixed;
}

// A final break adds no empty line: "a\n" gives one line with final_break true, and an empty text
// gives no lines at all. A "\r" without "\n" after it stays in the line's text.
SplitText split(std::string_view text) {
  SplitText out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      out.lines.emplace_back(text);
      out.final_break = false;
      break;
    }
    const bool crlf = end > 0 && text[end - 1] == '\r';
    out.lines.emplace_back(text.substr(0, crlf ? end - 1 : end));
    out.breaks = joined(out.breaks, crlf ? LineBreaks::CrLf : LineBreaks::Lf);
    out.final_break = true;
    text.remove_prefix(end + 1);
  }
  return out;
}

char op_of(dtl::edit_t type) {
  if (type == dtl::SES_ADD) return '+';
  if (type == dtl::SES_DELETE) return '-';
  return ' ';
}

// dtl numbers an empty side from 1; unified diffs from the line before.
std::size_t start_of(long long start, long long count) {
  // Lines added to an empty text have start 1 and count 0 on the old side, which gives 0.
  if (count > 0) return static_cast<std::size_t>(start);
  return start > 0 ? static_cast<std::size_t>(start - 1) : 0;
}

}  // namespace

std::string_view line_breaks_name(LineBreaks breaks) {
  switch (breaks) {
    case LineBreaks::None: return "none";
    case LineBreaks::Lf: return "lf";
    case LineBreaks::CrLf: return "crlf";
    case LineBreaks::Mixed: return "mixed";
  }
  return "none";
}

LineDiff diff_lines(std::string_view before, std::string_view after) {
  SplitText old_text = split(before);
  SplitText new_text = split(after);
  LineDiff out{{}, old_text.breaks, new_text.breaks, old_text.final_break, new_text.final_break};
  dtl::Diff<std::string, Lines> diff(old_text.lines, new_text.lines);
  // The edit script has to exist before the hunks can be grouped from it.
  diff.compose();
  diff.composeUnifiedHunks();
  for (const auto& hunk : diff.getUniHunks()) {
    DiffHunk h{start_of(hunk.a, hunk.b), static_cast<std::size_t>(hunk.b), start_of(hunk.c, hunk.d),
               static_cast<std::size_t>(hunk.d), {}};
    // Leading context, changes and trailing context, in the order a hunk prints them.
    for (const auto* part : {&hunk.common[0], &hunk.change, &hunk.common[1]}) {
      for (const auto& [line, info] : *part) h.lines.push_back({op_of(info.type), line});
    }
    out.hunks.push_back(std::move(h));
  }
  return out;
}

}  // namespace vorn::core
