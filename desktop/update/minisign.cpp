/*
 * Reads minisign key and signature files and checks a signature with OpenSSL. Both entry points
 * split the text with lines_of, decode the base64 lines and check their exact sizes before taking
 * bytes at fixed offsets. verify_minisign then makes two Ed25519 checks with the same key: one
 * over the data or its digest, one over the first signature joined with the trusted comment. The
 * comment is returned only after both have passed.
 */
#include "desktop/update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/base64.hpp"

namespace vorn::desktop::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two algorithm bytes, the 8-byte key id, then the payload: 42 bytes for a key and 74 for a
// signature. The id thus starts at offset 2 and the payload at 10.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kEd25519SignatureBytes = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The file's lines without their line feeds (and a carriage return before
// one); a last line feed ends the file, it does not open another line.
std::vector<std::string_view> lines_of(std::string_view file) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The last line had no line feed. Without the break, npos + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode(std::string_view base64) {
  auto bytes = core::base64_decode(base64);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool ed25519_verifies(const MinisignKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named, since Ed25519 does its own hashing; OpenSSL then takes the message in one
  // call, not piece by piece.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a valid signature; 0 and negative values, a mismatch or an error, both count as
  // not verified.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                 EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

// The raw signature must hold at least 10 bytes, which verify_minisign ensures by its size check.
// The cast matters where char is signed: a byte 0xC3 would be -61 there and never equal 195.
bool key_id_matches(const MinisignKey& key, std::string_view raw_signature) {
  return std::equal(key.key_id.begin(), key.key_id.end(), raw_signature.begin() + 2,
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_public_key(std::string_view file) {
  const auto lines = lines_of(file);
  // Extra lines are refused as well: the file must have exactly two.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(std::string("not a minisign public key file"));
  }
  auto raw = decode(lines[1]);
  if (!raw || raw->size() != kKeyBytes || !raw->starts_with("Ed")) {
    return std::unexpected(std::string("not an Ed25519 minisign public key"));
  }
  MinisignKey key;
  std::copy_n(raw->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(raw->begin() + 10, key.public_key.size(), key.public_key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                        std::string_view signature_file) {
  auto refuse = [](std::string_view why) { return std::unexpected("signature: " + std::string(why)); };
  const auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return refuse("not a minisign signature file");
  }
  auto raw = decode(lines[1]);
  auto global = decode(lines[3]);
  // The offsets used below rely on these sizes, so this test has to come first.
  if (!raw || raw->size() != kSignatureBytes || !global || global->size() != kEd25519SignatureBytes) {
    return refuse("not a minisign signature file");
  }
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return refuse("unsupported signature algorithm");
  // Checked before any hashing, and reported apart from a mismatch, so that a wrong key is not
  // mistaken for a damaged package.
  if (!key_id_matches(key, *raw)) return refuse("signed with another key");
  const std::string_view signature = std::string_view(*raw).substr(10);

  // Stays empty for "Ed", where the data itself is verified; for "ED" it holds the digest and must
  // live until the check below is done.
  std::optional<std::string> digest;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return refuse("could not hash the package");
  }
  if (!ed25519_verifies(key, signature, digest ? std::string_view(*digest) : data)) {
    return refuse("the package does not match its signature");
  }
  // The signed text leaves out the prefix and the line ending. With a 20-character comment the
  // global signature covers 64 + 20 = 84 bytes.
  std::string trusted_comment(lines[2].substr(kTrustedPrefix.size()));
  if (!ed25519_verifies(key, *global, std::string(signature) + trusted_comment)) {
    return refuse("the trusted comment does not match its signature");
  }
  return trusted_comment;
}

}  // namespace vorn::desktop::update
