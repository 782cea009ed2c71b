#pragma once

#include <string>
#include <string_view>

namespace vorn::desktop::auth {

// 64 lowercase hexadecimal characters from 32 bytes of the system's secure
// random source: PKCE verifiers and sign-in states.
std::string random_state_token();

// The S256 challenge of a verifier: base64url (no padding) of its SHA-256.
std::string pkce_challenge(std::string_view verifier);

}  // namespace vorn::desktop::auth
