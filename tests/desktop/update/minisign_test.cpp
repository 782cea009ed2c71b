/*
 * Checks the reading of minisign public keys and the verifying of signatures against the minisign
 * program itself. The fixtures run that program to make keys and signatures in temporary
 * directories, and the tests then damage single lines or bytes. For each damaged signature the
 * verifier must give the expected error, and the program must come to the same yes or no.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "desktop/update/minisign.hpp"
#include "tests/desktop/update/update_fixtures.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::update {
namespace {

// The base64 text wraps the whole public key file, comment line included, so decoding it gives
// just what the parser reads.
MinisignKey key_of(const testing::SigningKey& signing) {
  auto key = parse_minisign_public_key(*core::base64_decode(signing.public_key_base64));
  EXPECT_TRUE(key) << key.error();
  return *key;
}

// Swaps the line at `index`, counted from 0, and copies the others. `file` has to end in a
// newline, since the next line is counted from the one found; an index past the last line changes
// nothing.
std::string replace_line(std::string_view file, std::size_t index, std::string_view line) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t start = 0; start < file.size(); ++n) {
    std::size_t end = file.find('\n', start);
    out += n == index ? std::string(line) : std::string(file.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
  return out;
}

TEST(Minisign, VerifiesWhatMinisignSignsAndRefusesWhatItRefuses) {
  testkit::TempDir dir;
  testkit::TempDir other_dir;
  const auto signer = testing::make_signing_key(dir.path());
  const auto stranger = testing::make_signing_key(other_dir.path());
  const MinisignKey key = key_of(signer);
  const std::string package = "the package \x01\x02\x03 bytes";
  std::string flipped = package;
  // Turns the `p` of "package" (0x70) into `q` (0x71): one bit differs and the length stays the
  // same.
  flipped[4] ^= 0x01;
  const std::string hashed = testing::minisign_sign(signer, package, false);
  const std::string legacy = testing::minisign_sign(signer, package, true);
  // Makes sure the two signatures really differ in kind: a prehashed one starts with the bytes
  // "ED". The 100 characters are the full line, base64 of 2 algorithm, 8 key id and 64 signature
  // bytes.
  ASSERT_EQ(core::base64_decode(hashed.substr(hashed.find('\n') + 1, 100))->substr(0, 2), "ED");

  struct Row {
    const char* name;
    std::string data;
    std::string signature;
    std::string error;  // empty: verifies
  };
  const std::vector<Row> rows = {
      {"prehashed", package, hashed, ""},
      {"legacy", package, legacy, ""},
      {"flipped byte, prehashed", flipped, hashed, "signature: the package does not match its signature"},
      {"flipped byte, legacy", flipped, legacy, "signature: the package does not match its signature"},
      {"another key", package, testing::minisign_sign(stranger, package, false), "signature: signed with another key"},
      {"another key under our key id", package,
       testing::edit_signature_bytes(testing::minisign_sign(stranger, package, false),
                                     [&](std::string& raw) { std::ranges::copy(key.key_id, raw.begin() + 2); }),
       "signature: the package does not match its signature"},
      {"edited trusted comment", package, replace_line(hashed, 2, "trusted comment: timestamp:0\tfile:other"),
       "signature: the trusted comment does not match its signature"},
      {"unknown algorithm", package,
       testing::edit_signature_bytes(hashed, [](std::string& raw) { raw.replace(0, 2, "EX"); }),
       "signature: unsupported signature algorithm"},
      {"truncated", package, hashed.substr(0, hashed.size() / 2), "signature: not a minisign signature file"},
      {"signature line not base64", package, replace_line(hashed, 1, "RUQ*not*base64*"),
       "signature: not a minisign signature file"},
      {"short signature line", package,
       testing::edit_signature_bytes(hashed, [](std::string& raw) { raw.pop_back(); }),
       "signature: not a minisign signature file"},
      {"empty", package, "", "signature: not a minisign signature file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto verified = verify_minisign(key, row.data, row.signature);
    if (row.error.empty()) {
      ASSERT_TRUE(verified) << verified.error();
      EXPECT_TRUE(verified->starts_with("timestamp:")) << *verified;  // minisign's own trusted comment
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), row.error);
    }
    // Asks minisign about the same bytes, so a wrong expectation in the table fails as well.
    EXPECT_EQ(testing::minisign_accepts(signer, row.data, row.signature), row.error.empty());
  }
}

TEST(Minisign, PublicKeyFileIsReadByLines) {
  testkit::TempDir dir;
  const auto signer = testing::make_signing_key(dir.path());
  const std::string file = testkit::read_file(signer.public_file);
  EXPECT_TRUE(parse_minisign_public_key(file));
  // A comment of another length is the signer's business.
  EXPECT_TRUE(parse_minisign_public_key(replace_line(file, 0, "untrusted comment: x")));
  // 56 characters are the base64 of 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
  // key.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  struct Row {
    const char* name;
    std::string file;
  };
  // Each row breaks one rule. The short key has 41 bytes, which in padded base64 still fill 56
  // characters, so only the decoded length gives it away.
  const std::vector<Row> refused = {
      {"no comment", key_line + "\n"},
      {"comment not untrusted", replace_line(file, 0, "trusted comment: x")},
      {"signature algorithm",
       replace_line(file, 1, core::base64_encode("ED" + core::base64_decode(key_line)->substr(2)))},
      {"short key", replace_line(file, 1, core::base64_encode(core::base64_decode(key_line)->substr(0, 41)))},
      {"three lines", file + "extra\n"},
      {"empty", ""},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(parse_minisign_public_key(row.file));
  }
}

}  // namespace
}  // namespace vorn::desktop::update
