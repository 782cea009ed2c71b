// The commands of the desktop. Adding one:
//
//   1. Write its body in the file of its group (one file per group, e.g.
//      application_commands.cpp) as a plain function returning Answer. Its
//      parameters are, in order, what the command takes: `runtime::AppHandle&`,
//      `const runtime::AppState&`, `auth::AuthFlow&` or `const Services&`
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

#include "desktop/commands/application_commands.hpp"
#include "desktop/commands/open_config_file.hpp"
#include "desktop/commands/sign_in_commands.hpp"
#include "desktop/commands/window_commands.hpp"

namespace vorn::desktop::commands {
namespace {

constexpr std::array kCommands{
    // Application commands.
    row<&quit_app>("quit_app", Runs::Inline),
    row<&log_frontend>("log_frontend", Runs::Inline, "level", "message"),
    row<&popover_hide>("popover_hide", Runs::Inline),
    row<&popover_is_visible>("popover_is_visible", Runs::Inline),
    row<&launch_agent_status>("launch_agent_status", Runs::Inline),
    row<&launch_agent_register>("launch_agent_register", Runs::Inline),
    row<&launch_agent_unregister>("launch_agent_unregister", Runs::Inline),
    row<&launch_agent_open_settings>("launch_agent_open_settings", Runs::Inline),

    // Window commands.
    row<&open_settings>("open_settings", Runs::Inline),
    row<&open_wizard>("open_wizard", Runs::Inline),
    row<&close_wizard>("close_wizard", Runs::Inline),
    row<&open_logs>("open_logs", Runs::Inline),
    row<&open_diagnostics>("open_diagnostics", Runs::Inline),
    row<&open_routing_inspector>("open_routing_inspector", Runs::Inline),
    row<&open_drift_modal>("open_drift_modal", Runs::Inline, "toolId"),

    // Sign-in.
    row<&open_url>("open_url", Runs::Inline, "url"),
    row<&begin_auth>("begin_auth", Runs::Inline),

    // Activity detail.

    // Tool wiring.

    // Status and tool queries.

    // Account key.

    // Proxy control.

    // Activity, spend, metrics and logs.

    // Notifications and diagnostics.

    // Open config file.
    row<&open_config_file>("open_config_file", Runs::Task, "toolId"),

    // Routing preview.

    // Updates.

    // Support bundle.

    // Settings stubs.
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace vorn::desktop::commands
