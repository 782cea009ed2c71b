#pragma once

#include <string>
#include <string_view>

#include "core/build_config.hpp"

namespace vorn::desktop::config {

// Address templates of the update feeds of the stable and the beta channel,
// with {{target}}, {{arch}} and {{current_version}} placeholders.
inline constexpr std::string_view kUpdateEndpoint = core::build::kUpdateEndpoint;
inline constexpr std::string_view kUpdateBetaEndpoint = core::build::kUpdateBetaEndpoint;

// The release signing key as one base64 text of a minisign public-key file.
// Empty: updates are unavailable, never installed unverified.
inline constexpr std::string_view kUpdatePublicKey = core::build::kUpdatePublicKey;

inline constexpr std::string_view kUpdateTarget = "linux";

// The architecture this program was built for (not the kernel's: a 32-bit
// build on a 64-bit machine needs 32-bit packages).
inline constexpr std::string_view kUpdateArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__arm__)
    "armv7";
#elif defined(__i386__)
    "i686";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
    "unknown";  // no update packages are built for it
#endif

// Replaces every placeholder of `endpoint`.
std::string fill_update_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                 std::string_view version);

// True when `key` has the form of a minisign public-key file in base64: 152
// characters holding two lines ended by line feeds, an untrusted comment and
// the 56-character key line (tag "Ed", 8-byte key id, 32-byte Ed25519 key).
bool is_minisign_public_key(std::string_view key);

}  // namespace vorn::desktop::config
