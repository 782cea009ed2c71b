// Reads arbitrary bytes as the path of a data-plane request. A path the
// data plane forwards stays under "/v1/" however a server reads it: with
// every escape decoded, a backslash taken for a slash and the dot segments
// resolved (RFC 3986, 5.2.4), its segments are those it had, and it still
// starts with "/v1/".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/percent_decode.hpp"
#include "daemon/proxy/data_plane_path.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using vorn::fuzz::check;

std::vector<std::string> segments_of(std::string_view path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    out.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// The path as a server that decodes first reads it: no "." or ".."
// segment may be left to resolve.
std::string as_a_server_reads(std::string_view path) {
  std::string decoded = vorn::core::percent_decode(path);
  for (char& c : decoded) {
    if (c == '\\') c = '/';
  }
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto parsed = vorn::daemon::parse_data_plane_path(path);
  if (!parsed) return 0;
  check(parsed->api_path.starts_with("/v1/"));
  const std::string read = as_a_server_reads(parsed->api_path);
  check(read.starts_with("/v1/"));
  for (const std::string& segment : segments_of(read)) check(segment != "." && segment != "..");
  // Decoding made no new segment: what was checked is what a server walks.
  check(segments_of(read).size() == segments_of(parsed->api_path).size());
  return 0;
}
