#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// The two lines that bracket the block of lines the daemon owns inside a
// tool's text file (a YAML file or a shell start-up file).
inline constexpr std::string_view kManagedBlockStart = "# >>> vorn-managed (do not edit between markers) >>>";
inline constexpr std::string_view kManagedBlockEnd = "# <<< vorn-managed <<<";

// Lines of the block as a half-open range of line indexes covering both
// marker lines.
struct ManagedBlockRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ManagedBlockRange&, const ManagedBlockRange&) = default;
};

// The lines of `text`: the pieces between line feeds, each without a carriage
// return just before its line feed; a last piece without a line feed is a
// line, and a final line feed starts no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// The block from the last start marker before the first end marker through
// that end marker; none when no start marker precedes the first end marker
// or there is no end marker. A marker line may carry trailing white space,
// not leading.
std::optional<ManagedBlockRange> find_managed_block(std::string_view text);

// The block's lines, markers included, joined by line feeds without a final
// one; each line keeps a carriage return that ended it.
std::optional<std::string> extract_managed_block(std::string_view text);

// `text` with `block` in place of its managed block (the other lines kept in
// order, each ending in a bare line feed), or, without a block, `text`
// followed by one empty line and `block`. The result ends with a line feed.
std::string upsert_managed_block(std::string_view text, std::string_view block);

// Refuses a value that cannot stand inside one line of a text file: invalid
// UTF-8, control characters (C0, DEL, C1) and the Unicode line and paragraph
// separators. The error names the kind of problem, never the value.
core::Status check_single_line_value(std::string_view value);

}  // namespace vorn::connectors::formats
