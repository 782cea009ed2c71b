#pragma once

#include <vector>

#include "daemon/http/http_types.hpp"
#include "ipc/status_records.hpp"

namespace vorn::daemon::api {

// The four routing tiers the desktop offers, in answer order.
std::vector<ipc::TierInfo> routing_tiers();

Response api_tiers();

}  // namespace vorn::daemon::api
