#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::desktop::auth {

// Why a credential-store call did not succeed.
struct StoreFailure {
  enum class Kind {
    // The store itself failed or refused access (no bus, no service, a
    // keyring locked to a read): the fallback file stands in.
    Unavailable,
    // Anything else (two matching entries, a secret that is not UTF-8, a
    // keyring locked to a write or a removal): an error for the caller.
    Other,
  };
  Kind kind;
  std::string text;
};

// Whether a call may ask the user to unlock the store. Work that runs on its
// own in a loop must not, or a locked keyring would prompt at every turn.
enum class UnlockPrompt { Allowed, Never };

// The one entry of the API key in the system's credential store.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret exactly as stored, or nothing when there is no entry.
  virtual std::expected<std::optional<std::string>, StoreFailure> read(UnlockPrompt prompt) = 0;
  // Replaces the secret of the entry, creating it when missing. A locked
  // store refuses, as its older secret would win once it is unlocked.
  virtual std::expected<void, StoreFailure> write(std::string_view secret) = 0;
  // Removes the entry; no entry counts as removed.
  virtual std::expected<void, StoreFailure> remove() = 0;
};

}  // namespace vorn::desktop::auth
