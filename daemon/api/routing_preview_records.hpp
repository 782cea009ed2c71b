#pragma once

#include "daemon/api/record_writer.hpp"
#include "ipc/routing_preview_records.hpp"

namespace vorn::daemon::api {

using ipc::RoutingPreviewRequest;
using ipc::RoutingPreview;

}  // namespace vorn::daemon::api
