/*
 * Classifies unquoted YAML scalars under the core schema and writes strings so that they read back
 * as strings. The small character and number tests feed `resolve_plain_scalar`, which picks a
 * type. `plain_keeps_string` combines that type with a check of the structure and with words and
 * number shapes that other readers may convert. The two quoting functions check the value before
 * anything else, because the decoding beneath them expects valid UTF-8.
 */
#include "connectors/formats/yaml_scalar.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "connectors/formats/managed_block.hpp"

namespace vorn::connectors::formats {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// Empty text fails, which is why a bare "0x", "0o" or "-" does not count as an integer.
template <class Pred>
bool all_of(std::string_view s, Pred pred) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text == w) return true;
  return false;
}

std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s;
}

// The prefixes are looked for before any sign is removed, so a sign is accepted only in front of
// decimal digits: "-12" is an integer, "-0x1F" is not.
bool is_core_int(std::string_view s) {
  if (s.starts_with("0o")) return all_of(s.substr(2), is_octal_digit);
  if (s.starts_with("0x")) return all_of(s.substr(2), is_hex_digit);
  return all_of(without_sign(s), is_digit);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float_number(std::string_view s) {
  s = without_sign(s);
  std::size_t i = 0;
  // Advances the shared index `i` over a run of digits and returns the length of the run, so
  // callers can require at least one.
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The count is ignored here because digits after the point are optional once some stood
      // before it: "1." passes, while "." fails in the branch above.
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  // Leftover text means this is no number: "1.2.3" stops at index 3 of 5 and is refused.
  return i == s.size();
}

bool is_core_float(std::string_view s) {
  if (one_of(without_sign(s), {".inf", ".Inf", ".INF"})) return true;
  if (one_of(s, {".nan", ".NaN", ".NAN"})) return true;
  return is_core_float_number(s);
}

// Words that YAML 1.1 readers take for booleans or merge/value keys.
bool is_yaml11_word(std::string_view s) {
  return one_of(s, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
                    "<<", "="});
}

// Dates, versions, sexagesimal and underscored numbers read as numbers or
// timestamps in some readers; quoting them costs nothing.
bool looks_numeric(std::string_view s) {
  s = without_sign(s);
  if (s.empty()) return false;
  if (is_digit(s[0])) return true;
  return s.size() > 1 && s[0] == '.' && is_digit(s[1]);
}

// Decodes one code point of valid UTF-8 at `i` and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is taken as a single byte, so the index stays within
  // the text and still moves forward.
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Characters that may stand unescaped in a plain scalar.
bool is_plain_printable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  return cp != 0x2028 && cp != 0x2029 && cp != 0xFEFF && cp != 0xFFFE && cp != 0xFFFF;
}

bool is_indicator(char c) {
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  return kIndicators.find(c) != std::string_view::npos;
}

}  // namespace

// The order matters: the float grammar also matches plain digits, so "12" has to be tested as an
// integer first.
PlainScalarType resolve_plain_scalar(std::string_view text) {
  if (one_of(text, {"", "~", "null", "Null", "NULL"})) return PlainScalarType::Null;
  if (one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) return PlainScalarType::Bool;
  if (is_core_int(text)) return PlainScalarType::Int;
  if (is_core_float(text)) return PlainScalarType::Float;
  return PlainScalarType::String;
}

bool plain_is_well_formed(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
  if (is_indicator(text.front())) {
    // "-x", "?x" and ":x" are plain; every other indicator starts something else.
    const bool may_lead = text.front() == '-' || text.front() == '?' || text.front() == ':';
    if (!may_lead || text.size() < 2 || text[1] == ' ' || is_indicator(text[1])) return false;
  }
  // These begin the markers for the start and end of a document. The test covers any text with
  // such a prefix, so "...more" is refused too.
  if (text.starts_with("---") || text.starts_with("...")) return false;
  // A colon or hash matters only next to a space: "a:b" and "a#b" pass, "a: b" and "a #b" do not.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < text.size();)
    if (!is_plain_printable(next_code_point(text, i))) return false;
  return true;
}

// The last two tests are stricter than the core schema. "1.2.3" and "yes" both resolve to String,
// yet neither is kept plain.
bool plain_keeps_string(std::string_view text) {
  return plain_is_well_formed(text) && resolve_plain_scalar(text) == PlainScalarType::String &&
         !is_yaml11_word(text) && !looks_numeric(text);
}

std::string yaml_double_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    // Each `continue` goes on with the next character of the loop; only characters without a short
    // escape reach the code below the switch.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0x00: out += "\\0"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0B: out += "\\v"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    // The remaining control characters fit two hex digits, so 0x85 becomes \x85.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(cp));
    } else if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
    } else {
      // Copies the original bytes of the character, so text outside ASCII stays readable and is
      // not re-encoded.
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

core::Result<std::string> quote_yaml_double(std::string_view value) {
  if (auto ok = check_single_line_value(value); !ok) return core::fail(ok.error());
  return yaml_double_quoted(value);
}

// The check comes before the choice of style, so a refused value gives an error whether or not it
// could have stood plain.
core::Result<std::string> quote_yaml_value(std::string_view value) {
  if (auto ok = check_single_line_value(value); !ok) return core::fail(ok.error());
  if (plain_keeps_string(value)) return std::string(value);
  return yaml_double_quoted(value);
}

}  // namespace vorn::connectors::formats
