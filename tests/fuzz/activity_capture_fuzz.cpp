// Reads arbitrary bytes as what the activity capture sees of one exchange:
// an answer body (one JSON document or an event stream) for its model and
// token counts, and a request body for the model it asked for. White space
// after a request body changes nothing, however long.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/utf8.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using vorn::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto usage = vorn::daemon::extract_usage(body);
  check(!usage.model || !usage.model->empty());

  const auto model = vorn::daemon::requested_model(body);
  check(!model || !model->empty());
  if (vorn::core::parse_json(body, vorn::core::DuplicateMembers::LastWins)) {
    // Characters are checked only inside strings: what reads is still well-formed.
    check(vorn::core::is_valid_utf8(body));
    // It reads the same with 64 KiB of white space after it.
    const std::string padded = std::string(body) + std::string(64 * 1024, ' ');
    check(vorn::daemon::requested_model(padded) == model);
  }
  return 0;
}
