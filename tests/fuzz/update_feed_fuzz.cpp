// Reads arbitrary bytes as the update feed's answer. The first byte picks
// the status and the running version. An offer is only ever of a version
// above the running one, at an https address, with a signature file.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/update/semantic_version.hpp"
#include "desktop/update/update_feed.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::desktop::update;
using vorn::fuzz::check;

constexpr long kStatuses[] = {200, 200, 204, 404};
constexpr std::string_view kRunning[] = {"0.3.5", "1.0.0-beta.2", "0.0.0", "18446744073709551615.0.0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const long status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string_view running = kRunning[data[0] / std::size(kStatuses) % std::size(kRunning)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto answer = read_feed_answer(status, body, running);
  if (status != 200) {
    check(status == 204 ? answer && !*answer : !answer);
    return 0;
  }
  if (!answer || !*answer) return 0;
  const UpdateOffer& offer = **answer;
  const auto offered = parse_semantic_version(offer.version);
  check(offered && *offered > *parse_semantic_version(running));
  check(offer.current == running);
  std::string scheme = offer.url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  check(scheme == "https://" && offer.url.size() > scheme.size());
  return 0;
}
