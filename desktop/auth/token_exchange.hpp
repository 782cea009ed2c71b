#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::desktop::auth {

struct TokenExchangeOptions {
  // The vendor's origin; the exchange posts to {web_base}/api/desktop/token.
  std::string web_base;
  // Trusted roots instead of the system bundle (tests).
  std::optional<std::filesystem::path> ca_file;
  // From the start of the request until the body has been read.
  std::chrono::milliseconds limit{20'000};
};

// Trades the callback's code for the account's API key. The body is
// {"code","code_verifier","redirect_uri"}; no redirect is followed, so the
// code and verifier go nowhere else. The error is the sign-in's message:
// "token exchange request failed: …", "sign-in rejected by server (HTTP …)"
// or "malformed token response: …". The key's shape is not checked here.
std::expected<std::string, std::string> exchange_code_for_key(const TokenExchangeOptions& options,
                                                              std::string_view code, std::string_view verifier,
                                                              std::string_view redirect_uri);

}  // namespace vorn::desktop::auth
