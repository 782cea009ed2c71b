#include "connectors/formats/wayland_codec.hpp"

#include <optional>

#include "core/base64.hpp"
#include "core/percent_decode.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {
namespace {

bool is_unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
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

std::string percent_decode(std::string_view text) { return core::utf8_lossy(core::percent_decode(text)); }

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
