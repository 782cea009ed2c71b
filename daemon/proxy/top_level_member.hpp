#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorn::daemon {

// The bytes of one value inside a JSON text: from its first byte to just
// past its last.
struct JsonSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const JsonSpan&) const = default;
};

// Where the value of the top-level object's member `name` lies in
// `document`, the last one when the name is given more than once (as
// requested_model reads it); none when the top level is no object or has no
// such member. A name written with escapes counts by what it reads as. For a
// text already read as JSON: the values it passes are skipped, not checked
// again, and one that is not JSON only answers none.
std::optional<JsonSpan> top_level_member(std::string_view document, std::string_view name);

}  // namespace vorn::daemon
