#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// The browser half of a sign-in: PKCE tokens, a loopback listener, the
// vendor's sign-in page in the default browser, the wait for its redirect
// (under the deadline), the code traded for the key, and the key's shape
// checked. Blocks the calling thread, which runs the listener's own
// io_context. The error is the sign-in's message; the listener is closed on
// every way out. The verifier, state, code and key are never logged.
std::expected<std::string, std::string> obtain_key_in_browser(const BrowserSignInSettings& settings);

class ApiKeyStore;

// The whole sign-in: the key from the browser, stored, then handed to the
// daemon, whose key status is the answer. A daemon that cannot take it
// leaves the key stored and answers the client's error unchanged.
std::expected<ipc::KeyStatus, ipc::IpcError> browser_signin(const BrowserSignInSettings& settings,
                                                            const ApiKeyStore& keys,
                                                            const client::IpcClient& client);

}  // namespace vorn::desktop::auth
