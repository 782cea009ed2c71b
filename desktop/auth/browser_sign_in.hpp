#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/auth/sign_in_waits.hpp"
#include "desktop/auth/url_opener.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/status_records.hpp"

namespace vorn::desktop::client {
class IpcClient;
}

namespace vorn::desktop::auth {

struct BrowserSignInSettings {
  // The vendor's origin (sign-in page and token exchange).
  std::string web_base;
  // Trusted roots for the exchange instead of the system bundle (tests).
  std::optional<std::filesystem::path> ca_file;
  // How long the browser has to come back to the loopback listener.
  std::chrono::milliseconds deadline{300'000};
  std::shared_ptr<UrlOpener> opener;
};

// The error of a sign-in the user stopped.
inline constexpr std::string_view kSignInStopped = "sign-in stopped before the browser came back";

// The browser half of a sign-in: PKCE tokens, a loopback listener, the
// vendor's sign-in page in the default browser, the wait for its redirect
// (under the deadline), the code traded for the key, and the key's shape
// checked. Blocks the calling thread, which runs the listener's own
// io_context. The error is the sign-in's message; the listener is closed on
// every way out. The verifier, state, code and key are never logged.
// `ticket`, when given, is the user's way to stop it: a stop ends the wait
// for the browser at once (and a ticket stopped already, before the browser
// opens).
std::expected<std::string, std::string> obtain_key_in_browser(const BrowserSignInSettings& settings,
                                                              SignInWaits::Ticket* ticket = nullptr);

class ApiKeyStore;

// The whole sign-in: the key from the browser, stored, then handed to the
// daemon, whose key status is the answer. A daemon that cannot take it
// leaves the key stored and answers the client's error unchanged. A sign-in
// stopped through `ticket` before its key is stored stores nothing and
// answers kSignInStopped, also when the browser had come back meanwhile.
std::expected<ipc::KeyStatus, ipc::IpcError> browser_signin(const BrowserSignInSettings& settings,
                                                            const ApiKeyStore& keys,
                                                            const client::IpcClient& client,
                                                            SignInWaits::Ticket* ticket = nullptr);

}  // namespace vorn::desktop::auth
