#pragma once

#include <optional>
#include <string_view>

// The tools a request names by its User-Agent, for the requests whose
// address names none (wiring an earlier version made, set-ups made by hand).
namespace vorn::daemon {

struct UserAgentTool {
  std::string_view product;  // the header's first product name, before its "/"
  std::string_view tool_id;
};

// What each tool sends, as its own requests show it.
inline constexpr UserAgentTool kUserAgentTools[] = {
    {"claude-cli", "claude-code"},  // "claude-cli/2.0.14 (external, cli)"
    {"codex_cli_rs", "codex"},      // "codex_cli_rs/0.46.0 (Debian 12.0.0; x86_64) ..."
    {"codex_exec", "codex"},        // `codex exec`: "codex_exec/0.46.0 (...)"
    {"opencode", "opencode"},       // "opencode/0.15.0 ..."
};

// The tool whose product name starts the header, compared exactly; none
// for any other header.
std::optional<std::string_view> tool_of_user_agent(std::string_view user_agent);

}  // namespace vorn::daemon
