#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::core {

// Bytes as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Where well-formed UTF-8 first breaks: the offset of the bad sequence and
// its length, 0 when the bytes end inside a sequence that was going well.
struct Utf8Fault {
  std::size_t offset = 0;
  std::size_t length = 0;
};
std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of {length} bytes from index {offset}", or
// "incomplete utf-8 byte sequence from index {offset}".
std::string describe_utf8_fault(const Utf8Fault& fault);

// One well-formed character: its code point and its length in bytes.
struct Utf8CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};
// The well-formed sequence starting at byte `i` (< bytes.size()), or none.
std::optional<Utf8CodePoint> decode_utf8_at(std::string_view bytes, std::size_t i);

// Appends the UTF-8 form of a code point (surrogates are the caller's
// concern).
void append_utf8(std::string& out, char32_t cp);

// The text without Unicode white space (the White_Space property) at either
// end, or at its start.
std::string_view trim_unicode_whitespace(std::string_view text);
std::string_view trim_unicode_whitespace_start(std::string_view text);

// The length of the white-space character at the start of `text`, 0 when
// another character starts there; none when `text` is too short to tell
// (it is empty, or ends inside what may be a white-space character).
std::optional<std::size_t> unicode_whitespace_at_start(std::string_view text);

// The number of maximal runs of characters other than Unicode white space.
std::size_t count_unicode_words(std::string_view text);

}  // namespace vorn::core
