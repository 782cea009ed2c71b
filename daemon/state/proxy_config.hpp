#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/status_records.hpp"

namespace vorn::daemon {

// What the data plane forwards to and with which key; changed at run time
// only by the control API's key routes. The key lives in memory only.
struct ProxyConfig {
  std::string upstream_base;  // no trailing "/"
  std::string api_key;        // may be empty
  std::uint16_t port = 0;
};

using ipc::proxy_state_name;
using ipc::ProxyState;

}  // namespace vorn::daemon
