/*
 * Finds arguments whose text before the first colon is one of the link schemes and scrubs the
 * token values in them; desktop_main copies the arguments beforehand.
 */
#include "desktop/shell/link_token_scrub.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/ascii.hpp"
#include "core/platform/argument_scrub.hpp"
#include "desktop/auth/sign_in_link.hpp"
#include "desktop/config/app_config.hpp"

namespace vorn::desktop::shell {

void scrub_link_tokens(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view text = argv[i];
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    // Lowered because URI schemes ignore case: "ABC:" and "abc:" must compare alike.
    const std::string scheme = core::ascii_lower(text.substr(0, colon));
    if (std::find(config::kLinkSchemes.begin(), config::kLinkSchemes.end(), scheme) == config::kLinkSchemes.end()) {
      continue;
    }
    for (const auth::TextSpan& value : auth::token_values(text)) {
      core::platform::scrub_argument(argv[i], value.offset, value.length);
    }
  }
}

}  // namespace vorn::desktop::shell
