#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::daemon {

// What the data plane forwards to and with which key; changed at run time
// only by the control API's key routes. The key lives in memory only.
struct ProxyConfig {
  std::string upstream_base;  // no trailing "/"
  std::string api_key;        // may be empty
  std::uint16_t port = 0;
};

// Whether the data plane forwards. Restarting is part of the control API's
// vocabulary; the daemon never sets it.
enum class ProxyState : std::uint8_t { Running = 0, Stopped = 1, Restarting = 2 };

// "running", "stopped", "restarting".
std::string_view proxy_state_name(ProxyState state);

}  // namespace vorn::daemon
