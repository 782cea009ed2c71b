#pragma once

#include "ipc/routing_preview_records.hpp"

namespace vorn::daemon::api {

// The preview answered when the upstream's preview endpoint gives nothing
// usable: the tier from the word count, one step up for code, a valid tier
// hint over both, a fixed model per tier. Pure; marked as a fallback.
ipc::RoutingPreview local_preview_heuristic(const ipc::RoutingPreviewRequest& request);

}  // namespace vorn::daemon::api
