#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::update {

// A minisign public key: the key id and the Ed25519 key.
struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Reads a public-key file: an untrusted-comment line, then the key line
// (base64 of "Ed", the key id and the key), each ended by a line feed. Lines
// are taken as they come: the comment's length is the signer's business.
std::expected<MinisignKey, std::string> parse_minisign_public_key(std::string_view file);

// Checks `data` against a signature file: an untrusted comment, the
// signature line (base64 of the algorithm, the key id and 64 bytes), the
// trusted comment and the global signature. "Ed" signs the data itself, "ED"
// its BLAKE2b-512 digest; any other algorithm is refused. The key id must be
// the key's, the data's signature must verify, and so must the global
// signature over the signature bytes followed by the trusted comment, so an
// edited comment is refused as well. Gives the trusted comment's text (after
// "trusted comment: "), which the signer vouches for.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                        std::string_view signature_file);

}  // namespace vorn::desktop::update
