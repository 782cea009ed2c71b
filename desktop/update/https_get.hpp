#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn::desktop::update {

struct HttpsGet {
  std::string url;
  // Trust anchors in place of the system store; only tests set it.
  std::optional<std::filesystem::path> ca_file;
  std::vector<std::string> headers;
  // A body (or announced length) above this ends the transfer.
  std::uint64_t max_bytes = 0;
  // The whole exchange; zero for none.
  std::chrono::seconds total_limit{0};
  // Cut when slower than 1 KiB/s for 60 s.
  bool cut_when_stalled = false;
  // Called for every piece of a 2xx body, with its length and the length
  // the server announced.
  std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
};

struct HttpsAnswer {
  long status = 0;
  // Only kept for a 2xx answer; other answers end at their head.
  std::string body;
};

// One GET over https only, redirects included (at most 10, never to plain
// http), certificates checked. Proxy variables apply as libcurl reads them.
// The error is libcurl's text, or "answer larger than {n} bytes".
std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request);

}  // namespace vorn::desktop::update
