/*
 * Rebuilds the comment that the offered release should carry, demands that the signed one equals
 * it, and only then ranks the version against the running one, so the version ranked is the one
 * signed.
 */
#include "desktop/update/signed_release.hpp"

#include <fmt/format.h>

#include "desktop/update/semantic_version.hpp"

namespace vorn::desktop::update {

std::string trusted_comment_of(const SignedRelease& release) {
  return fmt::format("version:{} target:{} arch:{}", release.version, release.target, release.arch);
}

std::expected<void, std::string> check_signed_release(std::string_view trusted_comment, const SignedRelease& offered,
                                                      std::string_view running_version) {
  const std::string expected = trusted_comment_of(offered);
  if (trusted_comment != expected) {
    return std::unexpected(
        fmt::format("signature: the package is signed as \"{}\", not \"{}\"", trusted_comment, expected));
  }
  const auto version = parse_semantic_version(offered.version);
  const auto running = parse_semantic_version(running_version);
  // An unreadable version on either side is refused like an older one, and so is an equal one:
  // 0.3.6 does not install over 0.3.6.
  if (!version || !running || *version <= *running) {
    return std::unexpected(
        fmt::format("signature: the signed version {} is not above the running {}", offered.version, running_version));
  }
  return {};
}

}  // namespace vorn::desktop::update
