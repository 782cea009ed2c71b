#pragma once

#include <string>

#include "desktop/auth/sign_in_link.hpp"
#include "desktop/client/http_pool.hpp"

namespace vorn::desktop::auth {

// POST /api/key on the daemon with the socket token, 10 s, no proxy, and
// only to a listener of our own uid (the client's request pieces).
class DaemonKeyForwarder final : public KeyForwarder {
 public:
  explicit DaemonKeyForwarder(std::string base = "http://127.0.0.1:7878");

  std::expected<void, ipc::IpcError> forward(std::string_view key) override;

 private:
  std::string base_;
  client::HttpPool pool_;
};

}  // namespace vorn::desktop::auth
