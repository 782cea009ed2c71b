#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::core {

// application/x-www-form-urlencoded: a space becomes "+", every byte other
// than ASCII letters, digits, "*", "-", "." and "_" becomes "%XX" (upper-case
// hexadecimal).
std::string form_encode(std::string_view text);

// "name=value" pairs, each side encoded, joined by "&", in the given order.
std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace vorn::core
