/*
 * Checks, repairs, decodes and encodes UTF-8, and finds Unicode white space in it. The validity
 * check, the lossy copy, the fault report and the decoder rest on one routine that measures the
 * sequence at an index and, when it is bad, says how many bytes belong to the fault. Trimming and
 * word counting rest on helpers that measure one white-space character at an end of the text. No
 * state is kept between calls.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace vorn::core {
namespace {

// Length of the valid sequence starting at `i`, or 0 when it is invalid.
// Follows the well-formed byte table of Unicode chapter 3.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t* consumed_invalid) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The lead byte is read without a bounds check, so `i` must be less than s.size().
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // These bounds hold for the second byte only. They narrow after E0 and F0 to shut out overlong
  // forms, after ED to shut out surrogates, and after F4 to stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *consumed_invalid = 1;
    return 0;
  }
  // k counts the good bytes, the lead included. E2 82 41 stops at k = 2, so two bytes are reported
  // and 41 is read afresh as a character of its own.
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const unsigned char b = byte(i + k);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (k == need + 1) return need + 1;
  *consumed_invalid = k;  // the maximal invalid prefix
  return 0;
}

// The UTF-8 forms of the White_Space characters.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Most text is ASCII at its ends: one byte decides it there.
std::size_t leading_space_length(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text.front()) < 0x80) return is_ascii_space(text.front()) ? 1 : 0;
  for (std::string_view w : kWhiteSpace) {
    if (text.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailing_space_length(std::string_view text) {
  // A byte below 0x80 is never part of a longer sequence, so the last byte alone settles it.
  if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) return is_ascii_space(text.back()) ? 1 : 0;
  for (std::string_view w : kWhiteSpace) {
    if (text.ends_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

std::optional<std::size_t> unicode_whitespace_at_start(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (static_cast<unsigned char>(text.front()) < 0x80) return is_ascii_space(text.front()) ? 1 : 0;
  bool cut_off = false;
  for (std::string_view w : kWhiteSpace) {
    if (text.starts_with(w)) return w.size();
    // Text that is a proper prefix of a white-space form may still become one: E2 80 alone gives
    // none, while E2 82 begins no form and gives 0.
    cut_off = cut_off || (text.size() < w.size() && w.starts_with(text));
  }
  if (cut_off) return std::nullopt;
  return 0;
}

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_unicode_whitespace_start(text);
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

std::size_t count_unicode_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  // Byte steps are safe: no white-space sequence starts with a continuation
  // byte, so none is found inside another character.
  while (!text.empty()) {
    if (const std::size_t n = leading_space_length(text)) {
      text.remove_prefix(n);
      in_word = false;
      continue;
    }
    // The first byte after white space, or at the start, counts the word; its other bytes find
    // in_word set.
    if (!in_word) ++words;
    in_word = true;
    text.remove_prefix(1);
  }
  return words;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Enough for valid input; the text may outgrow it, as one bad byte becomes three.
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = valid_sequence_length(bytes, i, &bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // `bad` is at least 1 whenever n is 0, so the loop moves forward on any input.
      i += bad;
    }
  }
}

bool is_valid_utf8(std::string_view bytes) {
  // The top bit of each of eight bytes. A word with none of them set is all ASCII.
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs go thirty-two bytes at a time where there is SSE2, then
    // eight at a time.
#if defined(__SSE2__)
    if (i + 32 <= bytes.size()) {
      const auto* at = reinterpret_cast<const __m128i*>(bytes.data() + i);
      // The mask gathers the top bit of each byte, and joining both halves with OR first tests all
      // 32 with one mask. The loads are unaligned because `i` can stand anywhere.
      if (_mm_movemask_epi8(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1))) == 0) {
        i += 32;
        continue;
      }
    }
#endif
    // The bound is tested before the copy, so no byte past the end is read. The copy allows any
    // alignment, and byte order does not matter to the mask.
    if (std::uint64_t word; i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), word & kHigh) == 0) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = valid_sequence_length(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = valid_sequence_length(bytes, i, &bad);
    if (n == 0) {
      // A good lead byte whose sequence runs into the end is cut short, not wrong.
      const auto lead = static_cast<unsigned char>(bytes[i]);
      // E2 82 at the end has bad = 2, which reaches the end, so the length is 0. In E2 41 the
      // fault stops after one byte, before the end, and the length is 1. The lead range keeps a
      // final FF, which can start nothing, from passing as cut short.
      const bool cut_short = lead >= 0xC2 && lead <= 0xF4 && i + bad == bytes.size();
      return Utf8Fault{i, cut_short ? 0 : bad};
    }
    i += n;
  }
  return std::nullopt;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
  if (fault.length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", fault.offset);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault.length, fault.offset);
}

std::optional<Utf8CodePoint> decode_utf8_at(std::string_view bytes, std::size_t i) {
  std::size_t bad = 0;
  const std::size_t n = valid_sequence_length(bytes, i, &bad);
  if (n == 0) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (n == 1) return Utf8CodePoint{lead, 1};
  // Indexed by sequence length, this keeps the lead byte's payload bits: five, four or three. Each
  // further byte adds six: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
  constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t cp = lead & kLeadMask[n];
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
  return Utf8CodePoint{cp, n};
}

// Picks the shortest form that holds the value: 7, 11 or 16 bits fit in one, two or three bytes,
// and the rest take four. U+20AC gives E2 82 AC. The value must not exceed U+10FFFF, as no branch
// checks for it.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace vorn::core
