#pragma once

#include <cstddef>

#include "daemon/http/http_exchange.hpp"
#include "daemon/proxy/data_plane_state.hpp"

namespace vorn::daemon {

// The largest request body forwarded.
inline constexpr std::size_t kRequestBodyLimit = 16 * 1024 * 1024;

// Forwards one data-plane request to the upstream with the user's key and
// streams the answer back as it arrives: the head as soon as the upstream
// sends it, the body chunk by chunk at the pace the tool reads. A tool that
// goes away stops the upstream transfer at once. A path the data plane does
// not serve (see parse_data_plane_path) gets its 404. The request goes
// through its steps in turn: its path, whether it may go on (the proxy's
// state, the daily cap), its turn among the concurrent requests, the same
// look again, the upstream request, its body and the tier chosen for it,
// and the answer.
asio::awaitable<Reply> proxy_handler(const DataPlaneState& plane, Exchange& exchange);

}  // namespace vorn::daemon
