#pragma once

#include <string_view>

namespace vorn::core {

// The standard reason phrase of an HTTP status ("Not Found" for 404), or
// "<unknown status code>" for a status that has none.
std::string_view http_reason_phrase(long status);

}  // namespace vorn::core
