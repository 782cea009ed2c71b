#pragma once

#include "desktop/client/ipc_client.hpp"
#include "desktop/commands/answer.hpp"

namespace vorn::desktop::commands {

// A daemon call's record as the command's answer, or its error unchanged.
template <class T>
Answer daemon_answer(const client::IpcResult<T>& result) {
  if (!result) return std::unexpected(result.error());
  return answer(*result);
}

}  // namespace vorn::desktop::commands
