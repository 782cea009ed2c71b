#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/update/semantic_version.hpp"

namespace vorn::desktop::update {

// What the feed offers: a newer version and where its signed package is.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string current;
  std::string url;
  // The minisign signature file of the package.
  std::string signature;
};

// The feed's answer: 204 offers nothing; 200 carries a JSON object with
// "version", optional "notes" and "pub_date", "url" (https) and "signature"
// (base64 of a minisign signature file). A version not above `current`
// offers nothing. Any other status or body is an error naming it.
std::expected<std::optional<UpdateOffer>, std::string> read_feed_answer(long status, std::string_view body,
                                                                        std::string_view current);

}  // namespace vorn::desktop::update
