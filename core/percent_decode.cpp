/*
 * Turns percent-encoded text back into bytes and splits form-encoded queries into pairs. One
 * lenient decoder does the byte work: the strict variant checks every "%" first and then calls it,
 * and the form functions call it with "+" read as a space. Queries are split before decoding, so
 * an encoded "&" or "=" stays part of its name or value.
 */
#include "core/percent_decode.hpp"

#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace vorn::core {

std::string percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // "%2F" gives 2 * 16 + 15 = 47, a "/"; in "%4" there is no second digit, so the "%" is copied.
    if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus == PlusSign::Space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_decode(std::string_view text) { return utf8_lossy(percent_decode(text, PlusSign::Space)); }

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" splits: "a=b=c" has the value "b=c". Without one, eq is npos and the
    // whole pair is the name.
    const auto eq = pair.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    pairs.emplace_back(form_decode(pair.substr(0, eq)), form_decode(value));
  }
  return pairs;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (at + 2 >= text.size() || hex_digit_value(text[at + 1]) < 0 || hex_digit_value(text[at + 2]) < 0)
      return std::nullopt;
  }
  return percent_decode(text);
}

}  // namespace vorn::core
