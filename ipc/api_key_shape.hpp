#pragma once

#include "ipc/ipc_error.hpp"

namespace vorn::ipc {

// The refusal of a key of the wrong shape, the same from the daemon and from
// the desktop's own check before it stores a key; the key is not echoed.
IpcError invalid_key_shape_error();

}  // namespace vorn::ipc
