#include "core/excerpt.hpp"

namespace vorn::core {

std::string excerpt(std::string_view input, std::size_t limit) {
  if (input.size() <= limit) return std::string(input);
  std::size_t end = limit;
  // Back to the start of the character the cut falls in.
  while (end > 0 && (static_cast<unsigned char>(input[end]) & 0xC0) == 0x80) --end;
  std::string out(input.substr(0, end));
  out += "\u2026";
  return out;
}

}  // namespace vorn::core
