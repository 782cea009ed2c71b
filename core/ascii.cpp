/*
 * Byte-wise text helpers that treat only ASCII letters and blanks specially, so the locale has no
 * effect and UTF-8 sequences pass through intact.
 */
#include "core/ascii.hpp"

#include <algorithm>

namespace vorn::core {
namespace {

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out;
  append_ascii_lower(out, text);
  return out;
}

void append_ascii_lower(std::string& out, std::string_view text) {
  // Only the appended part is lowered; what the caller already had in the string keeps its case.
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) out[i] = ascii_lower_char(out[i]);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The size test must come first, because std::equal reads as many bytes from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower_char(x) == ascii_lower_char(y); });
}

std::string_view trim_blanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace vorn::core
