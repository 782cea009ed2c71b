#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// Every byte but the ASCII letters and digits and the bytes of `keep` as
// "%XX", with upper-case hexadecimal.
std::string percent_encode(std::string_view text, std::string_view keep);

}  // namespace vorn::core
