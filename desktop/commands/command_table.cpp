// The commands of the desktop. Adding one:
//
//   1. Write its body in the file of its group (one file per group, e.g.
//      application_commands.cpp) as a plain function returning Answer. Its
//      parameters are, in order, what the command takes: `runtime::AppHandle&`,
//      `runtime::WindowOpener&`, `const runtime::AppState&`, `auth::AuthFlow&`
//      or `const Services&`
//      (filled by the dispatcher), and payload arguments by type
//      (`std::string`, `bool`, `std::uint32_t`, `std::vector<std::string>`,
//      `ipc::RoutingPreviewRequest`, or `std::optional<>` of `std::uint64_t`,
//      `double`, `bool`, `std::string`; see argument_reader.hpp).
//   2. Add one line under its group below:
//        row<&body>("name", Runs::Task, "payloadKey", ...),
//      with one key per payload parameter, in parameter order. A task body
//      blocks freely (it runs on a worker); an inline one runs on the main
//      loop and must not wait.
//
// Names are matched byte for byte; the order of rows does not matter.

#include "desktop/commands/command_table.hpp"

#include <array>

#include "desktop/commands/account_key_commands.hpp"
#include "desktop/commands/activity_commands.hpp"
#include "desktop/commands/activity_detail_command.hpp"
#include "desktop/commands/application_commands.hpp"
#include "desktop/commands/autostart_commands.hpp"
#include "desktop/commands/history_commands.hpp"
#include "desktop/commands/notification_commands.hpp"
#include "desktop/commands/open_config_file.hpp"
#include "desktop/commands/proxy_commands.hpp"
#include "desktop/commands/routing_preview_command.hpp"
#include "desktop/commands/service_commands.hpp"
#include "desktop/commands/settings_commands.hpp"
#include "desktop/commands/sign_in_commands.hpp"
#include "desktop/commands/status_commands.hpp"
#include "desktop/commands/support_bundle_commands.hpp"
#include "desktop/commands/tool_wiring_commands.hpp"
#include "desktop/commands/update_commands.hpp"
#include "desktop/commands/window_commands.hpp"

namespace vorn::desktop::commands {
namespace {

constexpr std::array kCommands{
    // Application commands.
    row<&quit_app>("quit_app", Runs::Inline),
    row<&log_frontend>("log_frontend", Runs::Inline, "level", "message"),
    row<&popover_hide>("popover_hide", Runs::Inline),
    row<&popover_is_visible>("popover_is_visible", Runs::Inline),

    // Start at log-in: the autostart entry, a file, so off the main loop.
    row<&autostart_status>("autostart_status", Runs::Task),
    row<&set_autostart>("set_autostart", Runs::Task, "enabled"),

    // Window commands, each naming its window in the shell's catalogue.
    row<&open_settings>("open_settings", Runs::Inline),
    row<&open_window<"wizard">>("open_wizard", Runs::Inline),
    row<&close_window<"wizard">>("close_wizard", Runs::Inline),
    row<&open_window<"logs">>("open_logs", Runs::Inline),
    row<&open_window<"diagnostics">>("open_diagnostics", Runs::Inline),
    row<&open_window<"inspector">>("open_routing_inspector", Runs::Inline),
    row<&open_window_on<"drift">>("open_drift_modal", Runs::Inline, "toolId"),

    // Sign-in.
    row<&open_url>("open_url", Runs::Inline, "url"),
    row<&begin_auth>("begin_auth", Runs::Inline),

    // Activity detail.
    row<&get_activity_detail>("get_activity_detail", Runs::Task, "id"),

    // Tool wiring.
    row<&connect_tool>("connect_tool", Runs::Task, "id"),
    row<&disconnect_tool>("disconnect_tool", Runs::Task, "id"),
    row<&tool_config_diff>("tool_config_diff", Runs::Task, "id"),
    row<&connect_tools_batch>("connect_tools_batch", Runs::Task, "ids"),
    row<&reset_all>("reset_all", Runs::Task),

    // Status and tool queries.
    row<&daemon_status>("daemon_status", Runs::Task),
    row<&get_menu>("get_menu", Runs::Task),
    row<&list_tools>("list_tools", Runs::Task),
    row<&detect_tools>("detect_tools", Runs::Task),
    row<&list_tiers>("list_tiers", Runs::Task),

    // Account key.
    row<&set_api_key>("set_api_key", Runs::Task, "apiKey"),
    row<&get_api_key_status>("get_api_key_status", Runs::Task),
    row<&clear_api_key>("clear_api_key", Runs::Task),
    row<&begin_browser_signin>("begin_browser_signin", Runs::Task, "attempt"),
    row<&cancel_browser_signin>("cancel_browser_signin", Runs::Inline, "attempt"),

    // Proxy control.
    row<&proxy_pause>("proxy_pause", Runs::Task),
    row<&proxy_resume>("proxy_resume", Runs::Task),
    row<&start_proxy>("start_proxy", Runs::Task),
    row<&stop_proxy>("stop_proxy", Runs::Task),

    // Activity, spend, metrics and logs.
    row<&get_spend>("get_spend", Runs::Task),
    row<&list_activity>("list_activity", Runs::Task, "limit", "before", "errorsOnly", "day"),
    row<&daemon_metrics>("daemon_metrics", Runs::Task),
    row<&tail_logs>("tail_logs", Runs::Task, "lines"),

    // The history: spend by day, the export, the deletion.
    row<&get_spend_days>("get_spend_days", Runs::Task, "days"),
    row<&export_activity_csv>("export_activity_csv", Runs::Task, "fromDay", "toDay"),
    row<&delete_history>("delete_history", Runs::Task),

    // Notifications and diagnostics.
    row<&list_notifications>("list_notifications", Runs::Task, "unreadOnly"),
    row<&ack_notification>("ack_notification", Runs::Task, "id"),
    row<&ack_all_notifications>("ack_all_notifications", Runs::Task),
    row<&get_diagnostics>("get_diagnostics", Runs::Task, "forceRefresh"),

    // The daemon as the desktop keeps it running.
    row<&service_state>("service_state", Runs::Inline),
    row<&start_service_again>("start_service_again", Runs::Inline),

    // Open config file.
    row<&open_config_file>("open_config_file", Runs::Task, "toolId"),

    // Routing preview.
    row<&routing_preview>("routing_preview", Runs::Task, "req"),

    // Updates.
    row<&check_for_update>("check_for_update", Runs::Task),
    row<&install_update>("install_update", Runs::Task),
    row<&updates_itself>("updates_itself", Runs::Task),

    // Support bundle.
    row<&export_support_bundle>("export_support_bundle", Runs::Task),

    // Settings the daemon keeps.
    row<&get_settings>("get_settings", Runs::Task),
    row<&set_default_tier>("set_default_tier", Runs::Task, "tier"),
    row<&set_tool_tier_override>("set_tool_tier_override", Runs::Task, "toolId", "tier"),
    row<&set_cost_cap>("set_cost_cap", Runs::Task, "usdPerDay"),
    row<&set_telemetry>("set_telemetry", Runs::Task, "enabled"),
    row<&set_update_channel>("set_update_channel", Runs::Task, "channel"),
    row<&set_tool_data_share>("set_tool_data_share", Runs::Task, "toolId", "allow"),
    row<&reset_settings>("reset_settings", Runs::Task),
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace vorn::desktop::commands
