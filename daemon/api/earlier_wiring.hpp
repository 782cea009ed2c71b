#pragma once

#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// Blocking; run once at start, before anything is served. A wired tool whose
// receipt records another address than its connector writes now (an
// earlier version's: the daemon's plain "/v1", Claude Code's upstream with
// the user's key) is wired again in place when its files still hold exactly
// what Vorn wrote (its status is routed). The receipt keeps its backup
// folder, so disconnect still puts the user's own file back. A tool whose
// managed values were edited since is left alone and shows as drifted. A
// failure leaves that tool as it was; the daemon starts all the same.
// So is a tool whose files hold what an earlier version's connect wrote
// (Connector::wired_in_earlier_form). First, the exports an earlier Aider
// connector added to shell start-up files are removed where they are exactly
// as written.
void update_earlier_wiring(const DaemonState& state);

}  // namespace vorn::daemon::api
