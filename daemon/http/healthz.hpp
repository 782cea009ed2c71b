#pragma once

#include "daemon/http/router.hpp"

namespace vorn::daemon {

// GET "/healthz": 200 "ok". No guard and no token: any caller may ask.
Router healthz_router();

}  // namespace vorn::daemon
