#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core {

inline constexpr std::size_t kStoreReadCap = 8 * 1024 * 1024;

// Whether a symbolic link as the last part of the path is read through.
enum class FinalLink { Follow, Refuse };

// Opens a regular file for reading without waiting: a FIFO, a device or a
// folder is an Io error at once (opening a FIFO for reading would block
// until a writer comes), and so is a link with FinalLink::Refuse.
Result<platform::UniqueFd> open_regular_file(const std::filesystem::path& path, FinalLink link = FinalLink::Follow);

// The whole file, or ConfigParse when it is longer than `cap`; never reads
// more than cap + 1 bytes. Only a regular file is read: a FIFO, a device or a
// folder is an Io error at once, never a wait, and so is a link with
// FinalLink::Refuse.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap,
                                     FinalLink link = FinalLink::Follow);

}  // namespace vorn::core
