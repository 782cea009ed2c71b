#pragma once

#include <vector>

#include "daemon/api/status_records.hpp"
#include "daemon/http_types.hpp"

namespace vorn::daemon::api {

// The four routing tiers the desktop offers, in answer order.
std::vector<TierInfo> routing_tiers();

Response api_tiers();

}  // namespace vorn::daemon::api
