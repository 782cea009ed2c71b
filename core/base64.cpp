/*
 * Encodes bytes to base64 and decodes them strictly, so that each byte string has exactly one
 * accepted text. Encoding packs three bytes into 24 bits and cuts them into four symbols; the
 * URL-safe form is made from that result. Decoding first checks the whole text for symbols,
 * padding and length, and only then builds bytes, so the second loop needs no symbol checks.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace vorn::core {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kNotASymbol = 0xFF;

// Inverts the alphabet at compile time. Bytes outside it map to 0xFF, which can't clash with a
// real value since those end at 63.
constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotASymbol);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr auto kValues = make_values();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // neighbouring bits.
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain, and missing ones count as zero bits. "M" is 0x4D, giving the values
    // 19 and 16 and so "TQ==".
    const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPad);
    out.push_back(kPad);
  }
  return out;
}

std::string base64url_encode_unpadded(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == kPad) out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // Symbols first, then the padding run that must end the text.
  std::size_t symbols = 0;
  std::size_t first_pad = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == kPad) {
      // Padding can only follow a partial group.
      if (first_pad == std::string_view::npos && symbols % 4 == 0) return std::unexpected(invalid_symbol(c, i));
      if (first_pad == std::string_view::npos) first_pad = i;
      continue;
    }
    if (first_pad != std::string_view::npos) {
      // A symbol after padding is reported as a fault of the first pad: "TQ=x" gives symbol 61 at
      // offset 2.
      return std::unexpected(invalid_symbol(static_cast<unsigned char>(kPad), first_pad));
    }
    if (kValues[c] == kNotASymbol) return std::unexpected(invalid_symbol(c, i));
    ++symbols;
  }
  // A lone last symbol carries 6 bits, too few for a byte.
  if (symbols % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  const std::size_t pads = text.size() - symbols;
  // Groups ending in 0, 2 or 3 symbols need 0, 2 or 1 pads.
  if (pads != (4 - symbols % 4) % 4) return std::unexpected(std::string("Invalid padding"));

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Old bits may shift out at the top. No more than the low 12 are ever needed, as fewer than 8
    // are held between symbols.
    bits = bits << 6 | kValues[static_cast<unsigned char>(text[i])];
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // Bits left over after the last whole byte must be zero.
  if (held > 0 && (bits & ((1U << held) - 1)) != 0) {
    // "TR==" ends up here: R is 17, its low four bits are 0001, and the error names byte 82 at
    // offset 1.
    const std::size_t last = symbols - 1;
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
  }
  return out;
}

}  // namespace vorn::core
