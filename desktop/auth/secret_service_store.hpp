#pragma once

#include <string>

#include "desktop/auth/credential_store.hpp"

namespace vorn::desktop::auth {

// The entry in the Secret Service (libsecret), in the default collection,
// found by the attributes service = the application id and account =
// "vorn_api_key" whatever program stored it. Every call blocks on D-Bus: keep
// it off the GTK main thread.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service);

  std::expected<std::optional<std::string>, StoreFailure> read(UnlockPrompt prompt) override;
  std::expected<void, StoreFailure> write(std::string_view secret) override;
  std::expected<void, StoreFailure> remove() override;

 private:
  std::string service_;
};

}  // namespace vorn::desktop::auth
