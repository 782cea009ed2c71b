/*
 * Writes bytes as "%XX" unless they are ASCII letters, digits or listed by the caller.
 */
#include "core/percent_encode.hpp"

namespace vorn::core {

std::string percent_encode(std::string_view text, std::string_view keep) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // char may be signed: shifting a negative value would index outside kDigits. As unsigned, 0xE9
    // picks 'E' and '9'.
    const auto c = static_cast<unsigned char>(ch);
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alphanumeric || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace vorn::core
