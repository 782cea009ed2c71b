/*
 * Builds JSON text by appending straight to one string, without a document tree. Values, keys and
 * opening brackets first pass through before_value, which adds the comma and line break their
 * place needs. It is guided by a stack with one member count per open container and by a flag that
 * is set between a key and its value. The caller must nest the calls properly, with a key before
 * each value of an object and an end for each begin, since nothing here checks it.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/utf8.hpp"

namespace vorn::core {

void append_json_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // Bytes that are not UTF-8 (a raw request path, say) would make the
      // whole document unreadable: each bad sequence becomes U+FFFD. No
      // sequence, good or bad, takes in an ASCII byte.
      std::size_t end = i;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
      // The whole run of high bytes goes over in one call, so a multi-byte character is not cut in
      // two.
      append_utf8_lossy(out, text.substr(i, end - i));
      // The loop's own ++i then lands on end, the first ASCII byte after the run.
      i = end - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest digits in scientific form: d[.ddd]e±X.
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back as the same double.
  // Even the longest such form is far shorter than the buffer, so ec is not looked at.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e_pos = sci.find('e');
  // The digits lose their point, which is placed anew from the exponent: 1.5e+03 gives the digits
  // 15 and the exponent 3.
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

  std::string out = negative ? "-" : "";
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      // 0.00012 arrives as 1.2e-04, so three zeros go between the point and the digits 12.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // 1500 has the digits 15 and int_len 4, so two zeros and ".0" follow them; 123.45 has
      // int_len 3 and is split after 123.
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // Going through an int drops the plus sign and the padding of the exponent, so 1.5e-07 is
    // written as 1.5e-7.
    out += std::to_string(exponent);
  }
  return out;
}

void JsonWriter::newline(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::before_value() {
  // The key was already counted and separated as the member, so its value only clears the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (level.count++ > 0) out_.push_back(',');
  if (indent_ > 0) newline(stack_.size());
}

void JsonWriter::open(char c) {
  // Must run before the push, so that the comma and the count go to the parent container and not
  // to the new one.
  before_value();
  out_.push_back(c);
  stack_.push_back({});
}

void JsonWriter::close(char c) {
  // An open container is required, as back() on an empty stack is undefined. The count is read
  // before the pop discards it.
  const bool had_members = stack_.back().count > 0;
  stack_.pop_back();
  // After the pop the depth is the parent's, which lines the bracket up with the line that opened
  // it. An empty container stays on one line, as {} or [].
  if (indent_ > 0 && had_members) newline(stack_.size());
  out_.push_back(c);
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_quoted(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view v) {
  before_value();
  append_json_quoted(out_, v);
  return *this;
}
JsonWriter& JsonWriter::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::number(double v) {
  before_value();
  out_ += format_f64(v);
  return *this;
}
JsonWriter& JsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::time(UtcTime v) { return string(format_rfc3339_utc(v)); }

// Walks the tree by recursion through the same public calls, so a nested value gets the same
// separators, escapes and float forms as one written by hand.
JsonWriter& JsonWriter::value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      return end_object();
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& item : v) value(item);
      return end_array();
    case nlohmann::json::value_t::string: return string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return boolean(v.get<bool>());
    case nlohmann::json::value_t::number_integer: return integer(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return unsigned_integer(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return number(v.get<double>());
    // Besides null itself, this takes in nlohmann's binary and discarded values.
    default: return null();
  }
}

}  // namespace vorn::core
