/*
 * Holds the UTF-8 helpers to tables of edge cases: trimming white space, decoding and appending
 * one code point, and validating a whole string. The decoding tests pair each accepted length with
 * its round trip, and the validity test slides good and bad sequences through a longer string.
 */
#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace vorn::core {
namespace {

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceCharactersAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> table = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085", ""},
      {" a b \n", "a b"},
      {"\u3000{}\u00a0", "{}"},
      // not white space: the zero-width space and the byte-order mark
      {"\u200b{}\ufeff", "\u200b{}\ufeff"},
      {"\u00e9 ", "\u00e9"},
  };
  for (const auto& c : table) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn::core

namespace vorn::core {
namespace {

TEST(Utf8CodePoints, DecodeAndAppendAgreeAtEveryLength) {
  struct Case {
    std::string bytes;
    char32_t value;
  };
  // The values include the last code point of the two-, three- and four-byte lengths: U+07FF,
  // U+FFFF and U+10FFFF.
  const Case table[] = {{"A", U'A'}, {"\u00e9", 0xE9}, {"\u07ff", 0x7FF}, {"\u20ac", 0x20AC},
                        {"\uffff", 0xFFFF}, {"\U0001F600", 0x1F600}, {"\U0010FFFF", 0x10FFFF}};
  for (const Case& c : table) {
    SCOPED_TRACE(c.bytes);
    // Starting at offset 1 shows that length counts from the offset: the euro sign gives 3, not 4.
    const auto decoded = decode_utf8_at("x" + c.bytes, 1);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value, c.value);
    EXPECT_EQ(decoded->length, c.bytes.size());
    std::string encoded;
    append_utf8(encoded, c.value);
    EXPECT_EQ(encoded, c.bytes);
  }
}

TEST(Utf8CodePoints, IllFormedSequencesDecodeToNothing) {
  // In order: a lone continuation byte, '/' overlong in two and in three bytes, the surrogate
  // U+D800, 0x110000 just past the last code point, and a three-byte sequence missing its end.
  const std::string table[] = {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
  for (const std::string& bytes : table) EXPECT_FALSE(decode_utf8_at(bytes, 0)) << testing::PrintToString(bytes);
}

// ASCII is skipped thirty-two and eight bytes at a time; a sequence is judged
// wherever it falls in a block.
TEST(Utf8Validity, SequencesAreJudgedAtEveryOffset) {
  struct Case {
    std::string name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"two bytes", "\xC3\xA9", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"lone continuation", "\x80", false},
      {"overlong", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"cut short", "\xE2\x82", false},
  };
  for (const auto& c : cases) {
    // Offsets 0 to 70 pass two whole 32-byte blocks, so sequences also straddle block edges: four
    // bytes at 31 end at 34.
    for (std::size_t at = 0; at <= 70; ++at) {
      SCOPED_TRACE(c.name + " at " + std::to_string(at));
      EXPECT_EQ(is_valid_utf8(std::string(at, 'a') + c.bytes + std::string(70 - at, 'b')), c.valid);
      // Without the padding the sequence ends the string, so a cut-short one meets the end instead
      // of a 'b'.
      EXPECT_EQ(is_valid_utf8(std::string(at, 'a') + c.bytes), c.valid);
    }
  }
}

}  // namespace
}  // namespace vorn::core
