/*
 * Turns JSON5 text into an nlohmann::json value, or into an error with a line and column. The
 * whole text is first checked as UTF-8; then parse_value picks a reader by the next character, and
 * objects and arrays call it again for what they hold. The readers share one position that only
 * moves forward, and the first failure stores the error and is passed up as false. Numbers may
 * come out infinite or NaN, so a separate check finds those in a finished value.
 */
#include "connectors/formats/json5_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {
namespace {

// Deep enough for any settings file, shallow enough for the stack.
constexpr int kMaxJson5Depth = 128;

using CodePoint = core::Utf8CodePoint;

// ECMAScript white space: the Zs class plus tab, vertical tab, form feed and
// the byte-order mark, and the line terminators.
bool is_json5_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
  // Beyond ASCII there is no table of letters: whatever is not white space may be part of a name.
  return !is_json5_space(c);
}

bool is_identifier_part(char32_t c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// Decimal power of the first non-zero digit of a numeral, for telling an
// overflow from an underflow when the conversion reports one.
long long leading_power(std::string_view integer, std::string_view fraction, long long exponent) {
  for (std::size_t k = 0; k < integer.size(); ++k) {
    // The exponent shifts the digit's place: "123" with exponent 400 gives 2 + 400 = 402.
    if (integer[k] != '0') return static_cast<long long>(integer.size() - k - 1) + exponent;
  }
  for (std::size_t k = 0; k < fraction.size(); ++k) {
    // The first place after the point is -1: ".001" with exponent 5 gives 5 - 3 = 2, as 0.001e5 is
    // 100.
    if (fraction[k] != '0') return exponent - static_cast<long long>(k + 1);
  }
  return 0;
}

class Parser {
 public:
  // Only a view is kept, so the text must outlive the parser.
  explicit Parser(std::string_view text) : s_(text) {}

  std::expected<nlohmann::json, core::JsonError> run() {
    // This has to come first, because peek_code_point dereferences the decoded result without
    // testing it.
    if (const auto bad = core::first_utf8_fault(s_)) {
      fail(bad->offset, "invalid UTF-8");
      return std::unexpected(error_);
    }
    nlohmann::json value;
    if (!parse_value(value, 0) || !skip_space()) return std::unexpected(error_);
    // One value is the whole document; after it only white space and comments may follow.
    if (pos_ < s_.size()) {
      fail(pos_, "trailing characters");
      return std::unexpected(error_);
    }
    return value;
  }

 private:
  // Works out the place only when something fails, by walking the text from its start. It returns
  // false so that a reader can store the error and give up in one statement.
  bool fail(std::size_t at, const char* kind) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so a column is a number of
        // characters: after "é", two bytes long, the next column is 2.
        column = 1;
      } else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    error_ = core::JsonError{kind, line, column};
    return false;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  bool next_is(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  // substr throws when its start is past the end, so pos_ may reach the size of the text but not
  // go beyond it.
  bool next_is(std::string_view word) const { return s_.substr(pos_).starts_with(word); }
  // The input is valid UTF-8 once run() has checked it.
  CodePoint peek_code_point() const { return *core::decode_utf8_at(s_, pos_); }

  // Skips white space and comments; fails only on an unterminated block comment.
  bool skip_space() {
    while (!at_end()) {
      if (next_is("//")) {
        pos_ += 2;
        while (!at_end() && !is_line_terminator(peek_code_point().value)) pos_ += peek_code_point().length;
      } else if (next_is("/*")) {
        const std::size_t start = pos_;
        const std::size_t close = s_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return fail(start, "unterminated comment");
        pos_ = close + 2;
      } else {
        const CodePoint cp = peek_code_point();
        // The line end that stops a "//" comment is consumed here on the next round.
        if (!is_json5_space(cp.value)) return true;
        pos_ += cp.length;
      }
    }
    return true;
  }

  bool parse_value(nlohmann::json& out, int depth) {
    if (!skip_space()) return false;
    if (at_end()) return fail(pos_, "unexpected end of input");
    switch (s_[pos_]) {
      // The depth grows by one for each object or array entered: 128 levels pass and the 129th is
      // refused, which bounds the recursion.
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"':
      case '\'': {
        std::string text;
        if (!parse_string(text)) return false;
        out = std::move(text);
        return true;
      }
      // The value is stored before the word is checked; on a mismatch the whole parse fails, so it
      // is not used.
      case 't': out = true; return word("true");
      case 'f': out = false; return word("false");
      case 'n': out = nullptr; return word("null");
      // Whatever starts no other value goes to the number reader, which also reports characters
      // that fit nowhere.
      default: return parse_number(out);
    }
  }

  bool word(std::string_view w) {
    if (!next_is(w)) return fail(pos_, "unexpected character");
    pos_ += w.size();
    return true;
  }

  bool parse_object(nlohmann::json& out, int depth) {
    if (depth > kMaxJson5Depth) return fail(pos_, "recursion limit exceeded");
    ++pos_;
    out = nlohmann::json::object();
    while (true) {
      if (!skip_space()) return false;
      if (at_end()) return fail(pos_, "unexpected end of input");
      // Tested at the top of each round, so this ends an empty object as well as one with a
      // trailing comma, such as {a:1,}. In {,} the comma is taken for a name and refused.
      if (next_is('}')) {
        ++pos_;
        return true;
      }
      std::string key;
      const bool key_read = (next_is('"') || next_is('\'')) ? parse_string(key) : parse_identifier(key);
      if (!key_read || !skip_space()) return false;
      if (at_end()) return fail(pos_, "unexpected end of input");
      if (!next_is(':')) return fail(pos_, "expected `:`");
      ++pos_;
      nlohmann::json value;
      if (!parse_value(value, depth)) return false;
      // A repeated name replaces the earlier value: {a:1,a:2} gives a = 2.
      out[key] = std::move(value);
      if (!skip_space()) return false;
      if (at_end()) return fail(pos_, "unexpected end of input");
      if (next_is(',')) {
        // A closing brace is left in place here for the test at the top of the loop to consume.
        ++pos_;
      } else if (!next_is('}')) {
        return fail(pos_, "expected `,` or `}`");
      }
    }
  }

  bool parse_array(nlohmann::json& out, int depth) {
    if (depth > kMaxJson5Depth) return fail(pos_, "recursion limit exceeded");
    ++pos_;
    out = nlohmann::json::array();
    while (true) {
      if (!skip_space()) return false;
      if (at_end()) return fail(pos_, "unexpected end of input");
      // As with objects, this covers both the empty array and a trailing comma; [,] fails because
      // the comma starts no value.
      if (next_is(']')) {
        ++pos_;
        return true;
      }
      nlohmann::json value;
      if (!parse_value(value, depth)) return false;
      out.push_back(std::move(value));
      if (!skip_space()) return false;
      if (at_end()) return fail(pos_, "unexpected end of input");
      if (next_is(',')) {
        ++pos_;
      } else if (!next_is(']')) {
        return fail(pos_, "expected `,` or `]`");
      }
    }
  }

  bool parse_identifier(std::string& out) {
    bool first = true;
    while (!at_end()) {
      const std::size_t at = pos_;
      char32_t cp;
      if (next_is('\\')) {
        if (!next_is("\\u")) return fail(at, "invalid escape");
        pos_ += 2;
        if (!hex_digits(4, cp)) return false;
        const bool fits = first ? is_identifier_start(cp) : is_identifier_part(cp);
        if (!fits || (cp >= 0xD800 && cp <= 0xDFFF)) return fail(at, "invalid member name");
      } else {
        const CodePoint c = peek_code_point();
        cp = c.value;
        // The first character that cannot belong to the name ends it and is left for the caller,
        // which expects white space, a comment or a colon.
        if (!(first ? is_identifier_start(cp) : is_identifier_part(cp))) break;
        pos_ += c.length;
      }
      core::append_utf8(out, cp);
      first = false;
    }
    // No character was taken, so the name is empty; an empty name has to be written in quotes.
    if (first) return fail(pos_, at_end() ? "unexpected end of input" : "unexpected character");
    return true;
  }

  bool hex_digits(int count, char32_t& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      const int d = at_end() ? -1 : core::hex_digit_value(s_[pos_]);
      if (d < 0) return fail(pos_, "invalid escape");
      // Each digit moves the earlier ones up four bits: "41" gives 4, then 0x41.
      out = (out << 4) | char32_t(d);
      ++pos_;
    }
    return true;
  }

  bool parse_string(std::string& out) {
    const std::size_t start = pos_;
    // The caller has seen the quote already. The same kind of quote must close the string, so the
    // other kind can stand inside it unescaped.
    const char quote = s_[pos_++];
    while (true) {
      if (at_end()) return fail(start, "unterminated string");
      const char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        return true;
      }
      if (c == '\n' || c == '\r') return fail(pos_, "line break in string");
      if (c == '\\') {
        if (!parse_escape(out, start)) return false;
      } else {
        // Bytes are copied as they are; a character of several bytes arrives whole because the
        // text is valid UTF-8 and the bytes tested for here are all ASCII.
        out.push_back(c);
        ++pos_;
      }
    }
  }

  bool parse_escape(std::string& out, std::size_t string_start) {
    const std::size_t at = pos_++;
    if (at_end()) return fail(string_start, "unterminated string");
    const char e = s_[pos_];
    switch (e) {
      case '\n': ++pos_; return true;
      case '\r':
        ++pos_;
        // A backslash before CR LF continues the line once, so both bytes are consumed and neither
        // is added to the string.
        if (next_is('\n')) ++pos_;
        return true;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '0':
        // \0 stands for the null character only when no digit follows, so \01 is not read as an
        // octal escape.
        if (pos_ + 1 < s_.size() && is_ascii_digit(s_[pos_ + 1])) return fail(at, "invalid escape");
        out.push_back('\0');
        break;
      case 'x': {
        ++pos_;
        char32_t cp;
        if (!hex_digits(2, cp)) return false;
        // The two digits name a code point, not a byte: \xE9 is added as the two UTF-8 bytes of
        // U+00E9.
        core::append_utf8(out, cp);
        return true;
      }
      case 'u': {
        ++pos_;
        return unicode_escape(out, at);
      }
      default: {
        if (is_ascii_digit(e)) return fail(at, "invalid escape");
        // Any other character stands for itself; an escaped line or
        // paragraph separator continues the line.
        const CodePoint cp = peek_code_point();
        pos_ += cp.length;
        if (cp.value != 0x2028 && cp.value != 0x2029) core::append_utf8(out, cp.value);
        return true;
      }
    }
    ++pos_;
    return true;
  }

  bool unicode_escape(std::string& out, std::size_t at) {
    char32_t cp;
    if (!hex_digits(4, cp)) return false;
    // A low half is valid only after a high half, and that pair is consumed together below.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at, "lone surrogate in string");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (!next_is("\\u")) return fail(at, "lone surrogate in string");
      pos_ += 2;
      char32_t low;
      if (!hex_digits(4, low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(at, "lone surrogate in string");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    core::append_utf8(out, cp);
    return true;
  }

  std::size_t skip_digits() {
    const std::size_t from = pos_;
    while (!at_end() && is_ascii_digit(s_[pos_])) ++pos_;
    return pos_ - from;
  }

  bool parse_number(nlohmann::json& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (next_is('+') || next_is('-')) {
      negative = next_is('-');
      ++pos_;
    }
    if (next_is("Infinity")) {
      pos_ += 8;
      out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return true;
    }
    if (next_is("NaN")) {
      pos_ += 3;
      // A sign before NaN is accepted and dropped.
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (next_is("0x") || next_is("0X")) {
      pos_ += 2;
      return parse_hex(out, negative, start);
    }
    return parse_decimal(out, negative, start);
  }

  bool parse_hex(nlohmann::json& out, bool negative, std::size_t start) {
    std::uint64_t value = 0;
    double wide = 0;
    bool overflow = false;
    const std::size_t first = pos_;
    for (int d; !at_end() && (d = core::hex_digit_value(s_[pos_])) >= 0; ++pos_) {
      // The same digits are also summed as a double, to be used if the 64-bit value overflows.
      wide = wide * 16 + d;
      // Tested before the shift, while the top four bits can still be seen. Sixteen F digits fit,
      // and a seventeenth digit sets the flag; leading zeros do not.
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
      value = (value << 4) | std::uint64_t(d);
    }
    if (pos_ == first) return fail(start, "invalid number");
    store_integer(out, negative, overflow, value, wide);
    return true;
  }

  static void store_integer(nlohmann::json& out, bool negative, bool overflow, std::uint64_t value, double wide) {
    // The magnitude of the lowest int64_t, one more than that of the highest.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t(1) << 63;
    if (!overflow && !negative) {
      out = value;
    } else if (!overflow && value <= kMinMagnitude) {
      // Subtracting in unsigned arithmetic is well defined even at the limit: 2^63 gives -2^63. A
      // larger negative magnitude becomes a double below.
      out = static_cast<std::int64_t>(0 - value);
    } else {
      out = negative ? -wide : wide;
    }
  }

  bool parse_decimal(nlohmann::json& out, bool negative, std::size_t start) {
    const std::size_t integer_at = pos_;
    if (next_is('0')) {
      ++pos_;
      // A leading zero must stand alone, so 012 is refused and not read as octal or as 12.
      if (!at_end() && is_ascii_digit(s_[pos_])) return fail(pos_, "invalid number");
    } else {
      skip_digits();
    }
    const std::string_view integer = s_.substr(integer_at, pos_ - integer_at);
    std::string_view fraction;
    bool is_float = false;
    if (next_is('.')) {
      is_float = true;
      ++pos_;
      const std::size_t fraction_at = pos_;
      // The fraction may be empty, as in "5.", if there are digits before the point.
      fraction = s_.substr(fraction_at, skip_digits());
    }
    // A point or sign alone is no number. Characters that start no value also end up here, since
    // parse_value sends them on.
    if (integer.empty() && fraction.empty()) return fail(start, "unexpected character");
    long long exponent = 0;
    if (next_is('e') || next_is('E')) {
      is_float = true;
      ++pos_;
      const bool exponent_negative = next_is('-');
      if (next_is('+') || next_is('-')) ++pos_;
      if (at_end() || !is_ascii_digit(s_[pos_])) return fail(pos_, "invalid number");
      for (; !at_end() && is_ascii_digit(s_[pos_]); ++pos_) {
        // Further digits are consumed but no longer added once the exponent reaches 1e9. It thus
        // stays below 1e10, far inside long long, and is large enough to decide between overflow
        // and underflow for any ordinary numeral.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (s_[pos_] - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    // The sign is left out, because from_chars does not accept a plus; it is applied when the
    // value is stored.
    const char* first = s_.data() + integer_at;
    const char* last = s_.data() + pos_;
    if (!is_float) {
      std::uint64_t value = 0;
      const bool overflow = std::from_chars(first, last, value).ec != std::errc();
      double wide = 0;
      // An integer too large for 64 bits falls back to a double, and one too large for that as
      // well becomes infinity.
      if (overflow && std::from_chars(first, last, wide).ec != std::errc()) {
        wide = std::numeric_limits<double>::infinity();
      }
      store_integer(out, negative, overflow, value, wide);
      return true;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
      // from_chars reports both extremes with the same error and leaves the value alone. 1e400 has
      // leading power 400 and becomes infinity; 1e-400 has -400 and becomes 0.
      value = leading_power(integer, fraction, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != last) {
      return fail(start, "invalid number");
    }
    out = negative ? -value : value;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  core::JsonError error_;
};

}  // namespace

std::expected<nlohmann::json, core::JsonError> parse_json5(std::string_view text) { return Parser(text).run(); }

// JSON has no form for infinity or NaN, and nlohmann's dump writes null for them, so a caller can
// test a value before writing it out.
bool has_non_finite_number(const nlohmann::json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    // For an object this loop visits the values, not the names; an empty object or array gives
    // false.
    for (const auto& v : value) {
      if (has_non_finite_number(v)) return true;
    }
  }
  return false;
}

}  // namespace vorn::connectors::formats
