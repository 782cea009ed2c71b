/*
 * Compares the encoders for form data, percent-encoding and unpadded base64url with fixed results,
 * then encodes a raw SHA-256 digest to check the two together. Inputs are std::string values, so a
 * NUL byte can stand inside them when a length is given.
 */
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/form_encode.hpp"
#include "core/percent_encode.hpp"
#include "core/sha256.hpp"

namespace vorn::core {
namespace {

TEST(FormEncode, Table) {
  struct Row {
    const char* name;
    std::string text;
    std::string encoded;
  };
  const Row rows[] = {
      {"kept", "AZaz09*-._", "AZaz09*-._"},
      {"space", "a b", "a+b"},
      {"reserved", "http://127.0.0.1:5/callback?x=1&y", "http%3A%2F%2F127.0.0.1%3A5%2Fcallback%3Fx%3D1%26y"},
      {"plus and tilde", "+~%", "%2B%7E%25"},
      {"non-ASCII and NUL", std::string("\xC3\xA9\0", 3), "%C3%A9%00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(form_encode(row.text), row.encoded);
  }
  // Names and values are encoded before they are joined: the & inside "c&d" becomes %26 and can't
  // be read as a separator. An empty value still keeps its equals sign.
  EXPECT_EQ(form_encode_pairs({{"a b", "c&d"}, {"e", ""}}), "a+b=c%26d&e=");
}

TEST(PercentEncode, KeepsLettersDigitsAndTheGivenBytes) {
  struct Row {
    const char* name;
    std::string text;
    std::string keep;
    std::string encoded;
  };
  // Only letters and digits are kept unasked. Even - . _ ~ are encoded unless the caller lists
  // them in keep.
  const Row rows[] = {
      {"nothing else kept", "Az9-._~", "", "Az9%2D%2E%5F%7E"},
      {"the given bytes kept", "a-b.c~d/e", "-.~", "a-b.c~d%2Fe"},
      {"upper-case hexadecimal", "\x1f?\xff", "", "%1F%3F%FF"},
      {"every byte of a character", "caf\xC3\xA9", "", "caf%C3%A9"},
      {"NUL is encoded", std::string("a\0b", 3), "-", "a%00b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(percent_encode(row.text, row.keep), row.encoded);
  }
}

TEST(Base64Url, UnpaddedTable) {
  struct Row {
    std::string bytes;
    std::string encoded;
  };
  // The last row reaches the two characters where base64url differs from base64: FB FF splits into
  // the six-bit values 62, 63 and 60, which are - _ and 8.
  const Row rows[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xFB\xFF", "-_8"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoded);
    EXPECT_EQ(base64url_encode_unpadded(row.bytes), row.encoded);
  }
}

TEST(Sha256, RawDigestOfAbc) {
  const Sha256Digest digest = sha256("abc");
  // The digest's 32 raw bytes are encoded, not its 64 hex digits, which gives 43 characters
  // without padding.
  EXPECT_EQ(base64url_encode_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())),
            "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

}  // namespace
}  // namespace vorn::core
