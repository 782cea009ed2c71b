/*
 * Encodes text and name/value pairs for web forms, building the pairs on the single-text encoder.
 */
#include "core/form_encode.hpp"

#include <algorithm>

#include "core/percent_encode.hpp"

namespace vorn::core {

std::string form_encode(std::string_view text) {
  // The blank survives the encoding only to become "+".
  std::string out = percent_encode(text, "*-._ ");
  // A "+" in the input is "%2B" by now, so "a b+c" gives "a+b%2Bc".
  std::ranges::replace(out, ' ', '+');
  return out;
}

std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode(name);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

}  // namespace vorn::core
