/*
 * Reads the kernel's link to the running program; the error_code overload reports failure without
 * throwing.
 */
#include "core/platform/executable_path.hpp"

#include <system_error>

namespace vorn::core::platform {

std::optional<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace vorn::core::platform
