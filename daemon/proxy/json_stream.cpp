/*
 * Reads JSON piece by piece and reports what it finds to events_ as it goes, so a document may be
 * split at any byte. feed and feed_value call step until the piece is used up; step reads on as
 * state_ says and returns where it stopped. open_ holds the brackets still open, text_ the part of
 * a string or number carried over between steps. A failure lasts until reset. end must be called
 * after the last piece, since a number at the top level has no closing byte of its own.
 */
#include "daemon/proxy/json_stream.hpp"

#include "core/json_tokens.hpp"
#include "core/utf8.hpp"

namespace vorn::daemon {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_byte(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Whether `text` is a number by JSON's grammar, and whether it has a
// fraction or an exponent.
bool is_json_number(std::string_view text, bool& is_float) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero stands alone: for "01" reading stops after the 0, and the length test at the
  // end refuses the text.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  is_float = false;
  if (i < text.size() && text[i] == '.') {
    is_float = true;
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void JsonStream::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && state_ != State::Failed) at = step(bytes, at);
}

// Stops once one value is whole and returns how many bytes it took, so the caller can go on from
// there. A number is known to be over only at the byte after it, and that byte is not counted:
// "12," returns 2.
std::size_t JsonStream::feed_value(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && state_ != State::Failed && state_ != State::Done) at = step(bytes, at);
  return at;
}

void JsonStream::reset() {
  state_ = State::Value;
  open_.clear();
  text_.clear();
  is_key_ = false;
  keep_text_ = false;
  literal_ = {};
  literal_read_ = 0;
  hex_digits_ = 0;
  code_unit_ = 0;
  high_surrogate_ = 0;
}

bool JsonStream::end() {
  if (state_ == State::Number) {
    // The end of the input ends a number. "12" is then whole, while "[1" still has its array open
    // and gives false.
    if (end_number()) value_done();
  }
  return state_ == State::Done;
}

// Reads from `at` on as far as the state goes; returns where reading stopped.
std::size_t JsonStream::step(std::string_view bytes, std::size_t at) {
  switch (state_) {
    case State::String: return read_string(bytes, at);
    case State::Number: return read_number(bytes, at);
    case State::Literal: return read_literal(bytes, at);
    case State::Escape: escaped(bytes[at]); return at + 1;
    case State::Hex: hex_digit(bytes[at]); return at + 1;
    // A high surrogate must be followed at once by a backslash, a u and four more digits;
    // high_surrogate_ keeps the first half through these states.
    case State::LowBackslash:
      if (bytes[at] == '\\') {
        state_ = State::LowU;
      } else {
        fail();
      }
      return at + 1;
    case State::LowU:
      if (bytes[at] == 'u') {
        state_ = State::Hex;
        hex_digits_ = 0;
        code_unit_ = 0;
      } else {
        fail();
      }
      return at + 1;
    case State::Failed: return bytes.size();
    default: break;
  }
  while (at < bytes.size() && is_json_space(bytes[at])) ++at;
  // Only white space was left, so the state waits unchanged for the next piece.
  if (at == bytes.size()) return at;
  const char c = bytes[at];
  switch (state_) {
    case State::Value: start_value(c); break;
    case State::ValueOrClose:
      if (c == ']') {
        close('[');
      } else {
        start_value(c);
      }
      break;
    case State::KeyOrClose:
    case State::Key:
      if (c == '"') {
        is_key_ = true;
        keep_text_ = true;
        text_.clear();
        state_ = State::String;
      } else if (c == '}' && state_ == State::KeyOrClose) {
        close('{');
      } else {
        fail();
      }
      break;
    case State::Colon:
      if (c == ':') {
        state_ = State::Value;
      } else {
        fail();
      }
      break;
    case State::CommaOrClose:
      if (c == ',') {
        // After a comma the states that allow a closing bracket are not used, so "[1,]" and a
        // trailing comma in an object fail. open_ cannot be empty here, as value_done picks
        // CommaOrClose only inside a bracket.
        state_ = open_.back() == '{' ? State::Key : State::Value;
      } else if (c == '}' || c == ']') {
        close(c == '}' ? '{' : '[');
      } else {
        fail();
      }
      break;
    default: fail(); break;  // Done: only white space may follow
  }
  return at + 1;
}

void JsonStream::start_value(char c) {
  switch (c) {
    case '{':
    case '[': open(c); return;
    case '"':
      is_key_ = false;
      // Asked once for each string value, before its bytes are read. The escapes of a string that
      // is not kept are still checked, but it is reported as empty.
      keep_text_ = events_.keeps_string();
      text_.clear();
      state_ = State::String;
      return;
    case 't': literal_ = "true"; break;
    case 'f': literal_ = "false"; break;
    case 'n': literal_ = "null"; break;
    default:
      if (c == '-' || is_digit(c)) {
        // step moves past this byte, so it has to be stored here for the number to be whole.
        text_.assign(1, c);
        state_ = State::Number;
      } else {
        fail();
      }
      return;
  }
  // The first letter has just been matched, so read_literal goes on from the second.
  literal_read_ = 1;
  state_ = State::Literal;
}

void JsonStream::open(char kind) {
  // The limit counts brackets open at once: with kJsonMaxDepth of them open, one more fails.
  if (open_.size() >= static_cast<std::size_t>(core::kJsonMaxDepth)) return fail();
  open_.push_back(kind);
  if (kind == '{') {
    events_.begin_object();
    state_ = State::KeyOrClose;
  } else {
    events_.begin_array();
    state_ = State::ValueOrClose;
  }
}

void JsonStream::close(char kind) {
  // kind is the opening bracket that has to be innermost, so "[1}" fails here.
  if (open_.empty() || open_.back() != kind) return fail();
  open_.pop_back();
  if (kind == '{') {
    events_.end_object();
  } else {
    events_.end_array();
  }
  value_done();
}

void JsonStream::value_done() { state_ = open_.empty() ? State::Done : State::CommaOrClose; }

std::size_t JsonStream::read_string(std::string_view bytes, std::size_t at) {
  std::size_t end = at;
  for (;;) {
    // Bytes of 0x80 and above belong to the string and are stepped over; the loop ends at the
    // piece's end or at a quote, a backslash or a control character.
    end += core::json_plain_run(bytes.substr(end));
    if (end == bytes.size() || static_cast<unsigned char>(bytes[end]) < 0x80) break;
    ++end;
  }
  if (end < bytes.size() && bytes[end] == '"' && text_.empty()) {
    // A string that lies whole in this piece is read where it lies.
    end_string(keep_text_ ? bytes.substr(at, end - at) : std::string_view());
    return end + 1;
  }
  // The run is kept even when the piece ends here; the string then goes on with the next piece in
  // the same state.
  if (!keep(bytes.substr(at, end - at)) || end == bytes.size()) return end;
  if (bytes[end] == '"') {
    end_string(keep_text_ ? std::string_view(text_) : std::string_view());
  } else if (bytes[end] == '\\') {
    state_ = State::Escape;
  } else {
    fail();  // a control character
  }
  return end + 1;
}

void JsonStream::end_string(std::string_view value) {
  // A string read where it lies never went through keep, so the limit is checked here as well.
  if (value.size() > kept_limit_) {
    fail();
  } else if (!is_key_) {
    events_.string(value);
    // value points into the caller's piece or into text_, so a receiver that wants it after the
    // call must copy it.
    value_done();
  } else if (events_.key(value)) {
    fail();
  } else {
    state_ = State::Colon;
  }
}

void JsonStream::escaped(char c) {
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/': plain = c; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u':
      state_ = State::Hex;
      hex_digits_ = 0;
      code_unit_ = 0;
      return;
    default: return fail();
  }
  if (keep(std::string_view(&plain, 1))) state_ = State::String;
}

void JsonStream::hex_digit(char c) {
  const int value = hex_value(c);
  if (value < 0) return fail();
  code_unit_ = code_unit_ * 16 + static_cast<char32_t>(value);
  if (++hex_digits_ < 4) return;
  const bool low = code_unit_ >= 0xDC00 && code_unit_ <= 0xDFFF;
  char32_t code_point = code_unit_;
  if (high_surrogate_ != 0) {
    if (!low) return fail();
    // Each half gives ten bits. For D83D and DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, one character made of two escapes.
    code_point = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (code_unit_ - 0xDC00);
    high_surrogate_ = 0;
  } else if (low) {
    return fail();
  } else if (code_unit_ >= 0xD800 && code_unit_ <= 0xDBFF) {
    high_surrogate_ = code_unit_;
    state_ = State::LowBackslash;
    return;
  }
  std::string character;
  core::append_utf8(character, code_point);
  if (keep(character)) state_ = State::String;
}

std::size_t JsonStream::read_number(std::string_view bytes, std::size_t at) {
  std::size_t end = at;
  while (end < bytes.size() && is_number_byte(bytes[end])) ++end;
  // A string that was not kept may have left this false; the digits after the first byte would
  // then be lost.
  keep_text_ = true;
  if (!keep(bytes.substr(at, end - at)) || end == bytes.size()) return end;
  if (end_number()) value_done();
  return end;  // the byte after the number is read in the next state
}

bool JsonStream::end_number() {
  bool is_float = false;
  // Number bytes are gathered without regard to their order, so a text such as "1-2" comes this
  // far and is refused by the grammar.
  if (!is_json_number(text_, is_float) || !core::report_json_number(text_, is_float, events_)) {
    fail();
    return false;
  }
  return true;
}

std::size_t JsonStream::read_literal(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && literal_read_ < literal_.size()) {
    // literal_read_ outlives the call, so "tr" in one piece and "ue" in the next still make true.
    if (bytes[at++] != literal_[literal_read_++]) {
      fail();
      return at;
    }
  }
  if (literal_read_ < literal_.size()) return at;
  if (literal_ == "null") {
    events_.null();
  } else {
    events_.boolean(literal_ == "true");
  }
  value_done();
  return at;
}

bool JsonStream::keep(std::string_view bytes) {
  // Text that is not kept does not count against the limit, so a string passed over may be of any
  // length.
  if (!keep_text_) return true;
  if (text_.size() + bytes.size() > kept_limit_) {
    fail();
    return false;
  }
  text_.append(bytes);
  return true;
}

}  // namespace vorn::daemon
