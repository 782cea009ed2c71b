/*
 * Fetches the host name into a fixed buffer and copies it out.
 */
#include "core/platform/host_name.hpp"

#include <unistd.h>

#include <array>
#include <cstring>

namespace vorn::core::platform {

std::optional<std::string> host_name() {
  std::array<char, 256> buffer{};
  // One byte less than the buffer is offered, so a cut-off name still ends in a zero.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace vorn::core::platform
