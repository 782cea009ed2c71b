/*
 * Converts the settings text by chaining core helpers. Encoding applies percent-encoding and then
 * base64; decoding runs the steps in reverse, with checks in between.
 */
#include "connectors/formats/wayland_codec.hpp"

#include <optional>

#include "core/base64.hpp"
#include "core/percent_decode.hpp"
#include "core/percent_encode.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {
std::string percent_encode(std::string_view text) { return core::percent_encode(text, "-_.!~*'()"); }

std::string percent_decode(std::string_view text) { return core::utf8_lossy(core::percent_decode(text)); }

core::Result<std::string> decode_wayland_settings(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::string();
  auto decoded = core::base64_decode(trimmed);
  if (!decoded) return core::fail(core::CoreError::other("wayland config base64 decode failed: " + decoded.error()));
  // Has to come before percent-decoding, which turns malformed sequences into U+FFFD and would
  // hide the fault. Bad bytes that only an escape such as %FF produces are replaced, not reported.
  if (auto fault = core::first_utf8_fault(*decoded)) {
    return core::fail(core::CoreError::other("wayland config not valid UTF-8: " + core::describe_utf8_fault(*fault)));
  }
  return percent_decode(*decoded);
}

std::string encode_wayland_settings(std::string_view json) { return core::base64_encode(percent_encode(json)); }

}  // namespace vorn::connectors::formats
