#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

// The system calls behind replacing a folder's whole content at once: a new
// folder is filled beside the old one and the two change places in one step.
namespace vorn::core::platform {

// Creates a fresh folder (mode 0700) named `prefix` followed by six random
// characters, in `parent`.
Result<std::filesystem::path> create_unique_folder(const std::filesystem::path& parent, std::string_view prefix);

// Creates a file that must not exist yet (no link is followed), writes every
// byte with the given mode and flushes it to disk.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Makes the folder's entries (new names, renames) durable.
Status sync_folder(const std::filesystem::path& folder);

// Swaps the two paths with one renameat2(RENAME_EXCHANGE): each name then
// holds what the other held, with no moment where either is missing. A file
// system without the exchange fails with EINVAL and changes nothing.
Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// A real folder or file (not a link) owned by this process's user.
bool owned_by_current_user(const std::filesystem::path& path);

// The user may create and remove names in the folder.
bool folder_writable(const std::filesystem::path& folder);

}  // namespace vorn::core::platform
