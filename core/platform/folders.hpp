#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vorn::core::platform {

// The user's profile folder: $HOME, else the password database entry.
std::optional<std::filesystem::path> profile_dir();

// Per-user application settings: $XDG_CONFIG_HOME when set and absolute,
// else ~/.config. Read at every call.
std::optional<std::filesystem::path> config_dir();

// The system's settings folders, most important first: the absolute entries
// of $XDG_CONFIG_DIRS (split at ':'), else /etc/xdg. Read at every call.
std::vector<std::filesystem::path> system_config_dirs();

// Per-user application data: $XDG_DATA_HOME when set and absolute, else
// ~/.local/share. Read at every call.
std::optional<std::filesystem::path> data_dir();

// Per-user caches: $XDG_CACHE_HOME when set and absolute, else ~/.cache.
// Read at every call.
std::optional<std::filesystem::path> cache_dir();

// XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads. Never created.
std::optional<std::filesystem::path> downloads_dir();

std::filesystem::path temp_dir();

}  // namespace vorn::core::platform
