#pragma once

// The pieces of JSON's grammar that more than one reader of it shares.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json_reader.hpp"

namespace vorn::core {

// The deepest nesting of arrays and objects a document may have.
inline constexpr int kJsonMaxDepth = 128;

// Reports the number written as `text`, which follows JSON's number grammar,
// to `events`: as an integer when it is written as one and fits, else as a
// double. False when it is beyond a double's range.
bool report_json_number(std::string_view text, bool is_float, JsonEvents& events);

// The length of the run of plain ASCII string bytes (no quote, backslash,
// control character or byte of a multi-byte character) at the start of `s`,
// which runs on past the string to the end of the text. Message texts make up
// most of what is read, so the run is looked at sixteen bytes at a time where
// there is SSE2.
inline std::size_t json_plain_run(std::string_view s) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const auto ends_at = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    // Signed, both a control character and a byte from 0x80 up are below a space.
    const __m128i not_plain = _mm_cmplt_epi8(bytes, space);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), not_plain);
  };
  // Most strings (names, short values) end in their first blocks; a long
  // one is then tested four blocks at a time, and block by block at its end.
  for (int block = 0; block < 4 && n + 16 <= s.size(); ++block, n += 16) {
    if (const int mask = _mm_movemask_epi8(ends_at(n)); mask != 0) {
      return n + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  for (; n + 64 <= s.size(); n += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(ends_at(n), ends_at(n + 16)), _mm_or_si128(ends_at(n + 32), ends_at(n + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; n + 16 <= s.size(); n += 16) {
    if (const int mask = _mm_movemask_epi8(ends_at(n)); mask != 0) {
      return n + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
#endif
  // Eight at a time where there is no SSE2, and for a shorter remainder: a
  // byte test over a whole word flags any byte below 0x20, equal to one of
  // the two, or from 0x80 up.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  for (; n + 8 <= s.size(); n += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + n, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t flagged =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word) | word;
    if ((flagged & kHigh) != 0) break;
  }
  for (; n < s.size(); ++n) {
    const auto b = static_cast<unsigned char>(s[n]);
    if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
  }
  return n;
}

}  // namespace vorn::core
