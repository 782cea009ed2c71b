#include "connectors/formats/wayland_codec.hpp"

#include <optional>

#include "core/base64.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {
namespace {

bool is_unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto hi = hex_value(text[i + 1]);
      const auto lo = hex_value(text[i + 2]);
      if (hi && lo) {
        bytes.push_back(static_cast<char>(*hi << 4 | *lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return core::utf8_lossy(bytes);
}

core::Result<std::string> decode_wayland_settings(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::string();
  auto decoded = core::base64_decode(trimmed);
  if (!decoded) return core::fail(core::CoreError::other("wayland config base64 decode failed: " + decoded.error()));
  if (auto fault = core::first_utf8_fault(*decoded)) {
    return core::fail(core::CoreError::other("wayland config not valid UTF-8: " + core::describe_utf8_fault(*fault)));
  }
  return percent_decode(*decoded);
}

std::string encode_wayland_settings(std::string_view json) { return core::base64_encode(percent_encode(json)); }

}  // namespace vorn::connectors::formats
