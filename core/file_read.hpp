#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace vorn::core {

inline constexpr std::size_t kStoreReadCap = 8 * 1024 * 1024;

// The whole file, or ConfigParse when it is longer than `cap`; never reads
// more than cap + 1 bytes.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap);

}  // namespace vorn::core
