/*
 * Answers settings commands with a fixed failure. The parameters are unnamed because their values
 * are not used, and each function hands not_implemented its own text.
 */
#include "desktop/commands/settings_stub_commands.hpp"

namespace vorn::desktop::commands {
namespace {

// The text follows the shared prefix, so set_telemetry's message starts "not implemented in CLI1
// backend: set_telemetry". The message goes out through fail_internal, like other internal errors.
Answer not_implemented(std::string_view what) {
  return fail_internal("not implemented in CLI1 backend: " + std::string(what));
}

}  // namespace

// The dashes are em dashes (U+2014).
Answer set_default_tier(std::string) { return not_implemented("set_default_tier \u2014 CLI4 will land /api/settings"); }

Answer set_tool_tier_override(std::string, std::optional<std::string>) {
  return not_implemented("set_tool_tier_override \u2014 CLI4 will land /api/settings");
}

Answer set_cost_cap(std::optional<double>) {
  return not_implemented("set_cost_cap \u2014 CLI4 will land /api/settings");
}

Answer set_telemetry(bool) { return not_implemented("set_telemetry \u2014 pending /api/settings (default off)"); }

Answer set_launch_at_login(bool) {
  return not_implemented("set_launch_at_login \u2014 pending OS-level launch agent wiring");
}

Answer set_update_channel(std::string) {
  return not_implemented("set_update_channel \u2014 pending desktop updater channel wiring");
}

Answer set_tool_data_share(std::string, bool) {
  return not_implemented("set_tool_data_share \u2014 pending /api/settings");
}

}  // namespace vorn::desktop::commands
