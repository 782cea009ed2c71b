/*
 * Prefixes sigabbrev_np's short name with "SIG"; a null result gives the decimal number instead.
 */
#include "core/platform/signal_name.hpp"

#include <cstring>

namespace vorn::core::platform {

std::string signal_name(int sig) {
  const char* abbreviation = ::sigabbrev_np(sig);
  return abbreviation ? std::string("SIG") + abbreviation : std::to_string(sig);
}

}  // namespace vorn::core::platform
