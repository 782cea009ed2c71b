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

// What each tool sends, as its requests show it ("claude-cli/2.1.349
// (external, sdk-cli)", "codex_exec/0.177.3 (Debian 12.0.0; x86_64) ...",
// "opencode/1.19.5 ai-sdk/provider-utils/4.0.23 runtime/bun/1.4.4"); Codex
// names its other front ends (its terminal UI, the editor extension) too.
inline constexpr UserAgentTool kUserAgentTools[] = {
    {"claude-cli", "claude-code"}, {"codex_exec", "codex"},   {"codex_cli_rs", "codex"},
    {"codex-tui", "codex"},        {"codex_vscode", "codex"}, {"opencode", "opencode"},
};

// The tool whose product name starts the header, compared exactly; none
// for any other header.
std::optional<std::string_view> tool_of_user_agent(std::string_view user_agent);

}  // namespace vorn::daemon
