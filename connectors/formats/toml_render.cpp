/*
 * Turns keys, paths and values into TOML source text. The functions build on each other: a dotted
 * path is joined from single keys, and a key that cannot stand bare gets the same quoting as a
 * string value.
 */
#include "connectors/formats/toml_render.hpp"

#include <fmt/format.h>

namespace vorn::connectors::formats {

std::string toml_basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string toml_key(std::string_view key) {
  const bool bare = !key.empty() && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                          "abcdefghijklmnopqrstuvwxyz"
                                                          "0123456789_-") == std::string_view::npos;
  return bare ? std::string(key) : toml_basic_string(key);
}

std::string toml_dotted_key(const TomlPath& path) {
  std::string out;
  for (const std::string& key : path) {
    // An empty first key is written as two quotation marks, so `out` is empty only before the
    // first key.
    if (!out.empty()) out += '.';
    out += toml_key(key);
  }
  return out;
}

std::string toml_value_text(const TomlValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return toml_basic_string(*text);
  return fmt::format("{}", std::get<std::int64_t>(value));
}

}  // namespace vorn::connectors::formats
