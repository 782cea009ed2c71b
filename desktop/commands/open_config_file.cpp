/*
 * Finds a tool in the daemon's current list, takes its configuration path and has the file manager
 * show it. Each step that fails ends the command with its own error.
 */
#include "desktop/commands/open_config_file.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace vorn::desktop::commands {
namespace {

// The descriptor wins whenever there is one, even if the receipt names another path.
std::optional<std::filesystem::path> config_path_of(const ipc::ToolWiring& tool) {
  if (tool.descriptor) return tool.descriptor->config_path;
  if (tool.receipt) return tool.receipt->config_path;
  return std::nullopt;
}

}  // namespace

Answer open_config_file(const Services& services, std::string tool_id) {
  auto tools = services.state.ipc.list_tools();
  if (!tools) return std::unexpected(std::move(tools.error()));
  const auto tool = std::ranges::find(*tools, tool_id, &ipc::ToolWiring::id);
  if (tool == tools->end()) return std::unexpected(ipc::IpcError::tool_not_found("unknown tool " + tool_id));
  const auto path = config_path_of(*tool);
  if (!path) return fail_internal("no config path for this tool");
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined is reported like a
  // missing file.
  if (!std::filesystem::is_regular_file(*path, ec)) return fail_internal("config file not found on disk");
  if (auto revealed = services.files->reveal(*path); !revealed) {
    return fail_internal("could not reveal config file: " + revealed.error());
  }
  return answer_null();
}

}  // namespace vorn::desktop::commands
