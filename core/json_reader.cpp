#include "core/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/json_tokens.hpp"
#include "core/utf8.hpp"

namespace vorn::core {

// Expects text that already follows the number grammar, so it is not empty and the first character
// may be read. Returns false, with no event sent, when the value does not fit a double.
bool report_json_number(std::string_view text, bool is_float, JsonEvents& events) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (!is_float) {
    if (*first == '-') {
      std::int64_t v;
      // Integers are tried exactly first. One too large for 64 bits fails here and falls through
      // to the double below, so 18446744073709551616 is reported as a float near 1.8e19 and not
      // refused.
      if (std::from_chars(first, last, v).ec == std::errc()) {
        events.number_integer(v);
        return true;
      }
    } else {
      std::uint64_t v;
      if (std::from_chars(first, last, v).ec == std::errc()) {
        events.number_unsigned(v);
        return true;
      }
    }
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(first, last, d);
  // from_chars gives the same error for too large and too small, and strtod tells them apart:
  // 1e400 comes back infinite and is refused, while 1e-400 comes back as zero. The copy into a
  // string supplies the terminating null that strtod needs.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    d = std::strtod(std::string(first, last).c_str(), nullptr);
    if (std::isinf(d)) return false;
  } else if (ptr != last) {
    return false;
  }
  events.number_float(d);
  return true;
}

namespace {

// The grammar, reporting each part of the document to `events` as it is
// read; the document is never held.
class Reader {
 public:
  Reader(std::string_view text, JsonEvents& events) : s_(text), events_(events) {}

  // Characters outside ASCII are checked where they may stand, in strings,
  // so a document that reads is well-formed UTF-8. A text that does not read
  // is refused for its UTF-8 first, wherever the grammar broke.
  std::expected<void, JsonError> run() {
    // Once a value has been read, only whitespace may follow, so "1 2" fails at the 2.
    bool read = parse_value(0);
    if (read) {
      skip_ws();
      read = pos_ == s_.size() || fail(pos_, "trailing characters");
    }
    if (read) return {};
    if (!is_valid_utf8(s_)) return error_at(0, "invalid UTF-8");
    return std::unexpected(error_);
  }

 private:
  std::unexpected<JsonError> error_at(std::size_t at, std::string kind) {
    fail(at, std::move(kind));
    return std::unexpected(error_);
  }

  // Records the error and returns false, so that a parsing method can fail in one return
  // statement. Line and column are counted afresh from the start of the text, which keeps the
  // normal path free of line tracking. Continuation bytes do not add to the column: in {"é":x} the
  // x is at byte offset 6 but in column 6, counting from 1, because é takes two bytes.
  bool fail(std::size_t at, std::string kind) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    error_ = JsonError{std::move(kind), line, column};
    return false;
  }

  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // Checks only the word itself. In "truex" the word is accepted, and the x is then refused by
  // whoever reads on, as a missing comma, bracket or end.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return fail(pos_, "expected value");
    pos_ += word.size();
    return true;
  }

  // Reads one value and leaves `pos_` just after it, without skipping the whitespace that follows.
  // `depth` is the number of containers around the value; scalars do not add to it.
  bool parse_value(int depth) {
    skip_ws();
    if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing a value");
    switch (s_[pos_]) {
      case '{': return parse_object(depth + 1);
      case '[': return parse_array(depth + 1);
      case '"': {
        std::string_view value;
        if (!parse_string(value)) return false;
        // Must be sent before anything else is parsed, because the view may point into `text_`,
        // which the next escaped string overwrites.
        events_.string(value);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        events_.boolean(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        events_.boolean(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        events_.null();
        return true;
      // Whatever starts no other value ends up here, so a stray character is reported as "expected
      // value" by the number reader.
      default: return parse_number();
    }
  }

  bool parse_object(int depth) {
    // The check comes before the event, so a container that is too deep is never announced. It
    // also bounds the recursion, and with it the stack that nested input can use.
    if (depth > kJsonMaxDepth) return fail(pos_, "recursion limit exceeded");
    ++pos_;
    events_.begin_object();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      events_.end_object();
      return true;
    }
    while (true) {
      skip_ws();
      if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing an object");
      if (s_[pos_] != '"') return fail(pos_, "key must be a string");
      // Kept because `pos_` is past the name by the time the receiver can refuse it; the error
      // should point to the name's opening quote.
      const std::size_t key_at = pos_;
      std::string_view name;
      if (!parse_string(name)) return false;
      // The receiver sees the name before the value is parsed, so a refused member's value is
      // never read.
      if (auto refusal = events_.key(name)) return fail(key_at, std::move(*refusal));
      skip_ws();
      if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing an object");
      if (s_[pos_] != ':') return fail(pos_, "expected `:`");
      ++pos_;
      if (!parse_value(depth)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing an object");
      if (s_[pos_] == ',') {
        ++pos_;
        skip_ws();
        // Without this look ahead, {"a":1,} would be refused as "key must be a string".
        if (pos_ < s_.size() && s_[pos_] == '}') return fail(pos_, "trailing comma");
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        events_.end_object();
        return true;
      }
      return fail(pos_, "expected `,` or `}`");
    }
  }

  bool parse_array(int depth) {
    if (depth > kJsonMaxDepth) return fail(pos_, "recursion limit exceeded");
    ++pos_;
    events_.begin_array();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      events_.end_array();
      return true;
    }
    while (true) {
      // An empty array has been dealt with above, so a value is required here, both at the start
      // and after each comma.
      if (!parse_value(depth)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing a list");
      if (s_[pos_] == ',') {
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == ']') return fail(pos_, "trailing comma");
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        events_.end_array();
        return true;
      }
      return fail(pos_, "expected `,` or `]`");
    }
  }

  bool hex4(unsigned& out) {
    if (pos_ + 4 > s_.size()) return fail(pos_, "EOF while parsing a string");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') out |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= unsigned(c - 'A' + 10);
      else return fail(pos_ - 1, "invalid escape");
    }
    return true;
  }

  // Reads the string at `pos_`. Its value is a view of the text itself when
  // it holds no escape, else of `text_`, where it is decoded.
  bool parse_string(std::string_view& value) {
    // For "abc" with the opening quote at 0, `start` is 1, the run stops at 4, the value is the
    // three bytes from 1, and `pos_` ends at 5, past the closing quote.
    const std::size_t start = ++pos_;  // after the opening quote
    pos_ += json_plain_run(s_.substr(pos_));
    if (at_multi_byte() && !skip_characters()) return false;
    if (pos_ < s_.size() && s_[pos_] == '"') {
      value = s_.substr(start, pos_++ - start);
      return true;
    }
    // The part already passed is copied once and decoding goes on from `pos_`. An unescaped
    // control character or the end of the text also leads here, and the decoder reports it.
    text_.assign(s_.substr(start, pos_ - start));
    if (!decode_string_rest(text_)) return false;
    value = text_;
    return true;
  }

  bool at_multi_byte() const { return pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) >= 0x80; }

  // From a multi-byte character on, moves past well-formed characters and
  // plain runs to the string's end, an escape, a control character or the
  // end of the text.
  bool skip_characters() {
    // Runs at least once, so the caller must have seen a byte of 0x80 or above at `pos_`.
    do {
      const auto character = decode_utf8_at(s_, pos_);
      if (!character) return fail(pos_, "invalid UTF-8");
      pos_ += character->length;
      pos_ += json_plain_run(s_.substr(pos_));
    } while (at_multi_byte());
    return true;
  }

  // Reads on from where a plain run stopped to the closing quote, decoding
  // escapes into `out`.
  bool decode_string_rest(std::string& out) {
    while (true) {
      if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing a string");
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // JSON allows these characters in a string only as escapes, so a raw line break is refused.
      if (static_cast<unsigned char>(c) < 0x20) return fail(pos_, "control character in string");
      if (c != '\\') {
        // A run of plain characters goes in with one append.
        const std::size_t from = pos_;
        pos_ += json_plain_run(s_.substr(pos_));
        if (at_multi_byte() && !skip_characters()) return false;
        out.append(s_.substr(from, pos_ - from));
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) return fail(pos_, "EOF while parsing a string");
      const char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(pos_, "lone surrogate in string");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(pos_, 2) != "\\u") return fail(pos_, "lone surrogate in string");
            pos_ += 2;
            unsigned low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail(pos_, "lone surrogate in string");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: return fail(pos_ - 1, "invalid escape");
      }
    }
  }

  // Walks the number to find its end and shape before any conversion. The order follows the
  // grammar: sign, whole part, fraction, exponent.
  bool parse_number() {
    const std::size_t start = pos_;
    auto is_digit = [&](std::size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (!is_digit(pos_)) return fail(start, "expected value");
    if (s_[pos_] == '0') {
      ++pos_;
      // A leading zero must stand alone: 0 and 0.5 are read, 01 is refused at the 1.
      if (is_digit(pos_)) return fail(pos_, "invalid number");
    } else {
      while (is_digit(pos_)) ++pos_;
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (!is_digit(pos_)) return fail(pos_, "invalid number");
      while (is_digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      // An exponent makes the number a float even when its value is whole, so 1e2 is reported as
      // 100.0 and not as an integer.
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!is_digit(pos_)) return fail(pos_, "invalid number");
      while (is_digit(pos_)) ++pos_;
    }
    if (!report_json_number(s_.substr(start, pos_ - start), is_float, events_)) {
      return fail(start, "number out of range");
    }
    return true;
  }


  std::string_view s_;
  JsonEvents& events_;
  std::string text_;  // an escaped string or key, decoded
  std::size_t pos_ = 0;
  JsonError error_;
};

// Builds the document from the reader's events.
class DocumentBuilder : public JsonEvents {
 public:
  // The policy is held by reference and must outlive the builder.
  explicit DocumentBuilder(const DuplicatePolicy& refuse_duplicate) : refuse_(refuse_duplicate) {}

  // Moves the document out, so it is for one call after a successful read.
  nlohmann::json take() { return std::move(root_); }

  void begin_object() override { open(nlohmann::json::object()); }
  std::optional<std::string> key(std::string_view view) override {
    Open& object = open_.back();
    // The previous member's name comes off first, so the policy sees the path to the object and
    // not to a sibling. For the second b in {"a":{"b":1,"b":2}} it gets the path ["a"] and the key
    // "b".
    if (object.named) path_.pop_back();
    object.named = false;
    std::string name(view);
    // An empty policy refuses nothing. The policy is asked only when the name is already present,
    // so an ordinary member costs one lookup here.
    if (refuse_ && object.value->contains(name) && refuse_(path_, name)) return "duplicate field `" + name + "`";
    path_.push_back(std::move(name));
    object.named = true;
    return std::nullopt;
  }
  void end_object() override { close(); }
  void begin_array() override { open(nlohmann::json::array()); }
  void end_array() override { close(); }
  void string(std::string_view value) override { place(std::string(value)); }
  void number_unsigned(std::uint64_t value) override { place(value); }
  void number_integer(std::int64_t value) override { place(value); }
  void number_float(double value) override { place(value); }
  void boolean(bool value) override { place(value); }
  void null() override { place(nullptr); }

 private:
  struct Open {
    // Points into the tree being built. It stays good because only the innermost open container is
    // added to: a parent array can move its elements only after the child has been closed and
    // taken off the stack.
    nlohmann::json* value;
    bool named = false;  // an object whose member name is on the path
  };

  // Puts a value where the document stands: the root, the next element, or
  // the member just named (replacing an earlier one of that name).
  nlohmann::json* place(nlohmann::json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    nlohmann::json& parent = *open_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // The path's last entry is this object's own member, since any nested object has removed its
    // names on closing.
    nlohmann::json& member = parent[path_.back()];
    member = std::move(value);
    return &member;
  }

  // The container goes into its parent first and the stack keeps the address of the stored one;
  // placing it relies on the parent still being on top.
  void open(nlohmann::json container) { open_.push_back({place(std::move(container))}); }

  void close() {
    // Takes off the last member's name; an empty object never added one.
    if (open_.back().named) path_.pop_back();
    open_.pop_back();
  }

  const DuplicatePolicy& refuse_;
  nlohmann::json root_;
  std::vector<Open> open_;
  // The member names leading to the value being read.
  std::vector<std::string> path_;
};

std::unexpected<JsonError> type_error(std::string_view name, std::string_view expected) {
  return std::unexpected(JsonError{fmt::format("invalid type for `{}`: expected {}", name, expected), 0, 0});
}

}  // namespace

std::expected<nlohmann::json, JsonError> parse_json(std::string_view text, DuplicateMembers duplicates) {
  static const DuplicatePolicy refuse_all = [](const std::vector<std::string>&, const std::string&) { return true; };
  // An empty function, which the builder takes as "the later value wins".
  static const DuplicatePolicy keep_last;
  return parse_json(text, duplicates == DuplicateMembers::Refuse ? refuse_all : keep_last);
}

std::expected<nlohmann::json, JsonError> parse_json(std::string_view text, const DuplicatePolicy& refuse_duplicate) {
  DocumentBuilder builder(refuse_duplicate);
  // On failure the partly built tree is dropped with the builder, and the caller gets only the
  // error.
  if (auto read = scan_json(text, builder); !read) return std::unexpected(read.error());
  return builder.take();
}

// Events sent before an error are not taken back, so a receiver should not treat what it gathered
// as complete until this succeeds.
std::expected<void, JsonError> scan_json(std::string_view text, JsonEvents& events) {
  return Reader(text, events).run();
}

namespace field {

// The pointer leads into `object` and is good only while that stays alive and unchanged. A member
// that is null counts as present. A value that is not an object has no members to find, so it
// gives "missing field" too.
std::expected<const nlohmann::json*, JsonError> require(const nlohmann::json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return std::unexpected(JsonError{fmt::format("missing field `{}`", name), 0, 0});
  return &*it;
}

std::expected<std::string, JsonError> string(const nlohmann::json& object, std::string_view name) {
  auto v = require(object, name);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return type_error(name, "a string");
  return (*v)->get<std::string>();
}

// Absent and null both give an empty optional; a value of another type is still an error, not an
// empty result.
std::expected<std::optional<std::string>, JsonError> optional_string(const nlohmann::json& object,
                                                                     std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return type_error(name, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::uint64_t, JsonError> u64(const nlohmann::json& object, std::string_view name, std::uint64_t max) {
  auto v = require(object, name);
  if (!v) return std::unexpected(v.error());
  // The reader stores non-negative integers as unsigned, but -0 and values set from signed C++
  // integers are stored as signed, so those are let in when not negative. Floats are refused even
  // when whole, such as 1.0.
  if (!(*v)->is_number_unsigned() && !((*v)->is_number_integer() && (*v)->get<std::int64_t>() >= 0)) {
    return type_error(name, "an unsigned integer");
  }
  const auto n = (*v)->get<std::uint64_t>();
  // With `max` 255, a value of 255 passes and 256 is refused.
  if (n > max) return std::unexpected(JsonError{fmt::format("number out of range for `{}`", name), 0, 0});
  return n;
}

std::expected<std::optional<double>, JsonError> optional_f64(const nlohmann::json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<double>{};
  if (!it->is_number()) return type_error(name, "a number");
  // Integers are accepted and converted; beyond 2^53 the double may be only the nearest value.
  return std::optional<double>(it->get<double>());
}

std::expected<double, JsonError> f64(const nlohmann::json& object, std::string_view name) {
  auto v = require(object, name);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return type_error(name, "a number");
  return (*v)->get<double>();
}

std::expected<bool, JsonError> boolean(const nlohmann::json& object, std::string_view name) {
  auto v = require(object, name);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return type_error(name, "a boolean");
  return (*v)->get<bool>();
}

const nlohmann::json* find(const nlohmann::json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const nlohmann::json* optional(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* v = find(object, name);
  return v == nullptr || v->is_null() ? nullptr : v;
}

std::expected<std::optional<std::uint64_t>, JsonError> optional_u64(const nlohmann::json& object,
                                                                    std::string_view name, std::uint64_t max) {
  if (optional(object, name) == nullptr) return std::optional<std::uint64_t>{};
  // Only absent and null are excused; a wrong type or a number above `max` keeps its error.
  auto n = u64(object, name, max);
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint64_t>(*n);
}

std::expected<std::optional<bool>, JsonError> optional_boolean(const nlohmann::json& object, std::string_view name) {
  if (optional(object, name) == nullptr) return std::optional<bool>{};
  auto b = boolean(object, name);
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>(*b);
}

std::expected<bool, JsonError> boolean_or(const nlohmann::json& object, std::string_view name, bool fallback) {
  // Uses `find` and not `optional`, so that null goes on to the type check instead of passing as
  // absent.
  if (find(object, name) == nullptr) return fallback;
  return boolean(object, name);
}

std::expected<double, JsonError> f64_or_nan(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* v = find(object, name);
  // Null has to be caught first because `f64` would refuse it; an absent member goes on and gives
  // "missing field".
  if (v != nullptr && v->is_null()) return std::numeric_limits<double>::quiet_NaN();
  return f64(object, name);
}

}  // namespace field
}  // namespace vorn::core
