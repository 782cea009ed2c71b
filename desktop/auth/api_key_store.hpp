#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/auth/credential_store.hpp"
#include "desktop/auth/keychain_error.hpp"

namespace vorn::desktop::auth {

using StoredKey = std::expected<std::optional<std::string>, KeychainError>;
using KeychainStatus = std::expected<void, KeychainError>;

struct ApiKeyStoreOptions {
  // Where ~/.vorn lives; nothing when it cannot be determined. Tests inject
  // a missing one.
  std::function<std::optional<std::filesystem::path>()> profile_dir;
};

// The account's API key: the credential store first, ~/.vorn/key only while
// the store is unavailable. Keeps no state between calls; every call may
// block on D-Bus or the disk.
class ApiKeyStore {
 public:
  explicit ApiKeyStore(std::shared_ptr<CredentialStore> store, ApiKeyStoreOptions options = {});

  // The store's secret exactly as stored, else the trimmed fallback file.
  StoredKey read_api_key(UnlockPrompt prompt = UnlockPrompt::Allowed) const;
  // Stores the key unchanged (its shape is the caller's concern).
  KeychainStatus write_api_key(std::string_view key) const;
  // Removes the store's entry and the fallback file.
  KeychainStatus delete_api_key() const;

  std::expected<std::filesystem::path, KeychainError> key_file_path() const;

 private:
  KeychainStatus write_key_file(std::string_view key) const;
  KeychainStatus remove_key_file() const;

  std::shared_ptr<CredentialStore> store_;
  ApiKeyStoreOptions options_;
};

// The key in the fallback file, white space at both ends removed; nothing
// when the file is missing or blank.
StoredKey read_key_file(const std::filesystem::path& path);

}  // namespace vorn::desktop::auth
