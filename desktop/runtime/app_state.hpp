#pragma once

#include "desktop/client/ipc_client.hpp"

namespace vorn::desktop::runtime {

// What the commands, the notification poll and the first-run check share:
// the one daemon client. Built by start-up before any page can call in;
// read-only after that, so any thread may use it.
struct AppState {
  client::IpcClient ipc;
};

}  // namespace vorn::desktop::runtime
