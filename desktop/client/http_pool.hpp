#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/socket_owner.hpp"
#include "ipc/ipc_error.hpp"

namespace vorn::desktop::client {

struct HttpRequest {
  const char* method = "GET";  // GET, POST, PATCH or DELETE
  std::string url;
  std::optional<std::string> json_body;  // sent as "application/json"
};

struct HttpReply {
  long status = 0;
  std::string body;
};

// A 2xx body above this is refused, so a wild answer cannot take the memory.
inline constexpr std::size_t kReplyBodyCap = 16 * 1024 * 1024;

// One libcurl connection cache with one time limit, shared by every thread
// that sends on it. No proxy, no redirects, and before any byte goes out the
// listener on the other end must belong to this user.
class HttpPool {
 public:
  HttpPool(std::chrono::milliseconds limit,
           std::shared_ptr<const core::platform::SocketOwners> owners = core::platform::kernel_socket_owners());
  ~HttpPool();
  HttpPool(const HttpPool&) = delete;
  HttpPool& operator=(const HttpPool&) = delete;

  // Sends with the socket token attached and reads the whole reply. Fails
  // with "internal" when nothing or only part of a reply came back.
  std::expected<HttpReply, ipc::IpcError> send(const HttpRequest& request) const;

 private:
  struct Share;
  std::chrono::milliseconds limit_;
  std::shared_ptr<const core::platform::SocketOwners> owners_;
  std::unique_ptr<Share> share_;
};

}  // namespace vorn::desktop::client
