#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/proxy/json_stream.hpp"
#include "daemon/proxy/usage_walk.hpp"

namespace vorn::daemon {

struct Usage {
  std::optional<std::string> model;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
};

// Reads an answer's body for its model and token counts as it passes, at
// any length and in bounded memory. The body is read two ways at once, since
// which one it is shows only at its end: as one JSON document, walked whole;
// and as an event stream, whose "data:" lines each carry a JSON event (the
// first model wins, the last non-zero count of each kind). An event stream
// counts only when the whole body is well-formed UTF-8.
class UsageReader {
 public:
  // The longest event line read; a longer one is skipped, the events around
  // it still count.
  static constexpr std::size_t kLineLimit = 1024 * 1024;
  // The most the reading of one document (the answer, or an event) holds
  // of its member names, models and numbers.
  static constexpr std::size_t kHeldLimit = 64 * 1024;

  UsageReader();
  UsageReader(const UsageReader&) = delete;
  UsageReader& operator=(const UsageReader&) = delete;

  void feed(std::string_view bytes);
  // What the body held, once all of it has been fed.
  Usage finish();

 private:
  // How far the start of a line tells whether it is an event's "data:" line.
  enum class LineKind { Data, Other, Unknown };

  void feed_utf8(std::string_view bytes);
  void feed_lines(std::string_view bytes);
  void read_line(std::string_view line);
  static LineKind kind_of(std::string_view line_start);

  UsageWalk document_walk_{kHeldLimit};
  JsonStream document_{document_walk_, kHeldLimit};
  UsageWalk event_walk_{kHeldLimit};
  Usage events_;
  std::string line_;  // the line begun in earlier pieces
  bool skip_line_ = false;  // the line is not an event, or too long to be read
  bool utf8_ok_ = true;
  std::string partial_character_;  // of the last piece, completed by the next
};

// The model and token counts named in a whole answer body.
Usage extract_usage(std::string_view body);

}  // namespace vorn::daemon
