#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace vorn::daemon {

// How the forwarding client sends its requests; shared by the client and the
// engines that carry them.
struct UpstreamClientOptions {
  // Resolving, connecting and the secure handshake.
  std::chrono::milliseconds connect_timeout{30'000};
  // The longest wait for the upstream once connected: to take the next bytes
  // of the request, for the answer's head, and between two pieces of its
  // body. An answer that keeps coming has no limit; while the tool holds
  // the answer back, nothing is waited for.
  std::chrono::milliseconds read_timeout{120'000};
  // A limit on the whole exchange, from sending the request to the end of
  // the answer's body; none for the data plane.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Trust only this CA bundle instead of the system's roots (tests).
  std::optional<std::filesystem::path> ca_file;
  // Off: a redirect is the answer, as any other status.
  bool follow_redirects = true;
  // Off: libcurl carries every request, including those no proxy variable
  // applies to.
  bool direct_path = true;
};

}  // namespace vorn::daemon
