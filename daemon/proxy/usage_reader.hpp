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
  // All the input the model read, that from a prompt cache included.
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
};

// Reads an answer's body for its model and token counts as it passes, at
// any length and in bounded memory. The body is read two ways at once, since
// which one it is shows only at its end: as one JSON document, walked whole;
// and as an event stream, whose "data:" lines each carry a JSON event (the
// first model wins, the last non-zero count of each kind). An event stream
// counts only when the whole body is well-formed UTF-8. A line is read as
// it comes, however long: none is kept.
class UsageReader {
 public:
  // The most the reading of one document (the answer, or an event) holds
  // of its member names, models and numbers.
  static constexpr std::size_t kHeldLimit = 64 * 1024;

  UsageReader();
  UsageReader(const UsageReader&) = delete;
  UsageReader& operator=(const UsageReader&) = delete;

  void feed(std::string_view bytes);
  // What the body held, once all of it has been fed.
  Usage finish();

  // The events of an event stream read so far, each ended by a blank line
  // after its "data:" lines; none once the body is not UTF-8.
  std::optional<std::uint64_t> events() const;
  // Whether the answer's last part has been read, so a tool that has it
  // has the whole answer: a JSON document read whole, or the event that
  // ends a stream ("[DONE]", or an event whose type is one of
  // `kLastEventTypes`) with the blank line that ends it.
  bool complete() const;
  // The bytes of the line being read that are kept: at most a character
  // cut off at the end of a piece.
  std::size_t held() const { return cut_space_.size(); }

 private:
  // Where in its line the reading of an event stream is.
  enum class LineAt : std::uint8_t {
    Start,         // white space before the field's name
    Name,          // "data:" read in part
    PayloadStart,  // white space after "data:"
    Bracket,       // "[", which starts "[DONE]" or a JSON array
    DoneMark,      // "[DONE]" read in part
    Payload,       // the event's JSON
    Trailing,      // white space after it
    Skip,          // not an event's JSON: ignored to the line's end
  };

  void feed_utf8(std::string_view bytes);
  void feed_lines(std::string_view bytes);
  void read_whole_line(std::string_view line);
  void read_line_part(std::string_view part);
  std::string_view skip_space(std::string_view part);
  void count_line(bool blank, bool data);
  void end_line();
  void end_event_line();
  void take_event();
  void take_found(UsageFound event, bool ends_stream);
  void start_payload(std::string_view first);

  UsageWalk document_walk_{kHeldLimit};
  JsonStream document_{document_walk_, kHeldLimit};
  UsageWalk event_walk_{kHeldLimit};
  JsonStream event_{event_walk_, kHeldLimit};
  std::optional<std::string> events_model_;
  TokenCounts<std::uint32_t> events_counts_;

  LineAt line_at_ = LineAt::Start;
  std::size_t name_read_ = 0;  // bytes of "data:" matched
  std::string cut_space_;  // a white-space character cut off at a piece's end, its start
  std::uint64_t line_bytes_ = 0;
  char line_first_ = 0;
  bool data_line_ = false;  // the line is an event's "data:" line
  bool event_has_data_ = false;  // a "data:" line came since the last blank line
  std::uint64_t events_ = 0;
  std::size_t done_read_ = 0;  // bytes of "[DONE]" matched
  bool done_line_ = false;  // the line's payload is "[DONE]"
  bool event_ends_stream_ = false;  // a "data:" line of the event ends the stream
  bool stream_ended_ = false;  // an event that ends the stream has ended

  bool utf8_ok_ = true;
  std::string partial_character_;  // of the last piece, completed by the next
};

// The model and token counts named in a whole answer body: one JSON
// document the skim reads is read at once, any other body as the reader
// reads it.
Usage extract_usage(std::string_view body);

}  // namespace vorn::daemon
