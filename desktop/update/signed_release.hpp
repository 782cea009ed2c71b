#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::update {

// The release a package is for, as its signed trusted comment names it.
struct SignedRelease {
  std::string_view version;
  std::string_view target;
  std::string_view arch;
};

// The one form of that comment: "version:0.3.6 target:linux arch:x86_64".
std::string trusted_comment_of(const SignedRelease& release);

// Checks a verified trusted comment: it must name exactly the offered
// release, and its version must be above the running one, so a validly
// signed older package offered under a newer version is refused.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment, const SignedRelease& offered,
                                                      std::string_view running_version);

}  // namespace vorn::desktop::update
