#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace vorn::core {

// ~/.vorn, created (0700) with its parents on every call.
Result<std::filesystem::path> product_home_dir();
Result<std::filesystem::path> manifest_path();
// ~/.vorn/backups, created (0700) when missing.
Result<std::filesystem::path> backups_dir();
Result<std::filesystem::path> socket_token_path();
Result<std::filesystem::path> daemon_pid_path();
// ~/.vorn/history.db: the daemon's activity history and notifications.
Result<std::filesystem::path> history_path();

// "http://127.0.0.1:" and the port; connectors append their tool's path.
std::string daemon_base_url(std::uint16_t port);

}  // namespace vorn::core
