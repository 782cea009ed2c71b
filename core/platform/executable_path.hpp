#pragma once

#include <filesystem>
#include <optional>

namespace vorn::core::platform {

// The running program's file, from /proc/self/exe; none when the kernel does
// not say. After the file is replaced this still names the old program.
std::optional<std::filesystem::path> current_executable();

}  // namespace vorn::core::platform
