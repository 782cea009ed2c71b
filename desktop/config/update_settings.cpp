/*
 * Fills the placeholders of an update feed address and checks the form of a release key. The key
 * check works from the outside in: the base64 text's length, the two lines it decodes to, then the
 * bytes of the key line.
 */
#include "desktop/config/update_settings.hpp"

#include "core/base64.hpp"
#include "desktop/config/app_config.hpp"

namespace vorn::desktop::config {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value containing the placeholder cannot make
  // this loop endless.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

constexpr std::size_t kKeyTextLength = 152;
constexpr std::size_t kKeyLineLength = 56;
// 42 bytes, which base64 turns into 56 characters without padding: kKeyLineLength.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;

}  // namespace

std::string fill_update_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                 std::string_view version) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", target);
  replace_all(address, "{{arch}}", arch);
  replace_all(address, "{{current_version}}", version);
  return address;
}

bool is_minisign_public_key(std::string_view key) {
  if (key.size() != kKeyTextLength) return false;
  auto file = core::base64_decode(key);
  if (!file) return false;
  const std::string_view text = *file;
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.back() != '\n') return false;
  const std::string_view comment = text.substr(0, first_end);
  // With a single line feed at the very end, the count wraps to npos and the start equals the
  // size, so the line is empty and fails the length test.
  const std::string_view key_line = text.substr(first_end + 1, text.size() - first_end - 2);
  if (!comment.starts_with("untrusted comment: ") || key_line.size() != kKeyLineLength ||
      key_line.find('\n') != std::string_view::npos) {
    return false;
  }
  auto raw = core::base64_decode(key_line);
  return raw && raw->size() == kKeyBytes && raw->starts_with("Ed");
}

}  // namespace vorn::desktop::config
