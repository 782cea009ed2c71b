#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"

namespace vorn::daemon {

// What a document read in pieces reports, and which of its strings are kept.
class JsonStreamEvents : public core::JsonEvents {
 public:
  // Whether the string value that starts now is wanted. One that is not is
  // still checked, but reported as empty.
  virtual bool keeps_string() const = 0;
};

// Reads one JSON document given in pieces, by the grammar of
// `core::scan_json`, and reports its parts as they complete. It holds no
// more than the nesting, the number being read, and the name or wanted
// string being read, and fails a document where one of those would pass
// `kept_limit` bytes. Bytes outside ASCII inside strings are taken as they
// come: the caller checks that the whole text is well-formed UTF-8.
class JsonStream {
 public:
  JsonStream(JsonStreamEvents& events, std::size_t kept_limit) : events_(events), kept_limit_(kept_limit) {}

  // Reads the next piece; after a failure it reads nothing more.
  void feed(std::string_view bytes);
  // Reads the next piece as far as the end of the value; returns the bytes
  // read. What follows the value is the caller's.
  std::size_t feed_value(std::string_view bytes);
  // True when the pieces read make exactly one value, with white space only
  // around it.
  bool end();
  bool failed() const { return state_ == State::Failed; }
  // Whether the value is read whole (a number only once a byte after it came).
  bool done() const { return state_ == State::Done; }
  // Starts another document, keeping the buffers.
  void reset();

 private:
  enum class State : std::uint8_t {
    Value,         // a value comes next
    ValueOrClose,  // after "[": a value or "]"
    KeyOrClose,    // after "{": a name or "}"
    Key,           // after "," in an object: a name
    Colon,         // after a name
    CommaOrClose,  // after a value in an array or object
    Done,          // the document's value is read: white space only
    String,
    Escape,         // after a backslash in a string
    Hex,            // in the four digits of "\u"
    LowBackslash,   // after a high surrogate: its low half's "\"
    LowU,           // and its "u"
    Number,
    Literal,
    Failed,
  };

  std::size_t step(std::string_view bytes, std::size_t at);
  std::size_t read_string(std::string_view bytes, std::size_t at);
  std::size_t read_number(std::string_view bytes, std::size_t at);
  std::size_t read_literal(std::string_view bytes, std::size_t at);
  void start_value(char c);
  void open(char kind);
  void close(char kind);
  void value_done();
  void end_string(std::string_view value);
  void escaped(char c);
  void hex_digit(char c);
  bool end_number();
  bool keep(std::string_view bytes);
  void fail() { state_ = State::Failed; }

  JsonStreamEvents& events_;
  std::size_t kept_limit_;
  State state_ = State::Value;
  std::string open_;  // "{" or "[" for each container read into
  std::string text_;  // the name, wanted string or number being read
  bool is_key_ = false;
  bool keep_text_ = false;
  std::string_view literal_;  // the word being read, and how much of it
  std::size_t literal_read_ = 0;
  unsigned hex_digits_ = 0;
  char32_t code_unit_ = 0;
  char32_t high_surrogate_ = 0;
};

}  // namespace vorn::daemon
