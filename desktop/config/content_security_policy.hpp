#pragma once

#include <string_view>

#include "desktop/config/content_security_policy_text.hpp"

namespace vorn::desktop::config {

// The Content-Security-Policy header of every page, read from
// content-security-policy.txt (which the page-test server also sends), with
// a line end at the file's end dropped.
constexpr std::string_view content_security_policy() {
  std::string_view text = kContentSecurityPolicyFile;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace vorn::desktop::config
