// Reads arbitrary bytes as JSON5; what it accepts must survive a round trip
// through plain JSON text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connectors/formats/json5_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = vorn::connectors::formats::parse_json5(text);
  if (!value) {
    if (value.error().line == 0 || value.error().column == 0) std::abort();
    return 0;
  }
  if (vorn::connectors::formats::has_non_finite_number(*value)) return 0;
  const auto again = vorn::connectors::formats::parse_json5(value->dump());
  if (!again || *again != *value) std::abort();
  return 0;
}
