#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::auth {

// Opens web addresses in the user's default browser, never in a window of
// our own.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Success once the handler has been started (it is not waited for), or the
  // error's text.
  virtual std::expected<void, std::string> open(std::string_view address) = 0;
};

// Only "http://" and "https://" addresses (exact case, no NUL byte), handed to
// GIO's default handler for their scheme without a shell.
class GioUrlOpener final : public UrlOpener {
 public:
  std::expected<void, std::string> open(std::string_view address) override;
};

// The text of a refused address, else nothing.
std::expected<void, std::string> check_web_address(std::string_view address);

// The body of the open_url command: "failed to open url: " and the opener's
// error text.
std::expected<void, std::string> open_url(UrlOpener& opener, std::string_view url);

}  // namespace vorn::desktop::auth
