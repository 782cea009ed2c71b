/*
 * Makes the random tokens and hashed challenges of a PKCE sign-in.
 */
#include "desktop/auth/pkce.hpp"

#include "core/base64.hpp"
#include "core/sha256.hpp"
#include "core/socket_token.hpp"

namespace vorn::desktop::auth {

std::string random_state_token() { return core::random_hex_token(); }

std::string pkce_challenge(std::string_view verifier) {
  const core::Sha256Digest digest = core::sha256(verifier);
  // Encodes the 32 raw digest bytes, not their hex form, which gives 43 characters.
  return core::base64url_encode_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace vorn::desktop::auth
