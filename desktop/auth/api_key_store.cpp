/*
 * Keeps a key in the credential store, with a file in the profile folder as fallback. Reading,
 * writing and deleting each ask the store first: a failure of kind Other is returned at once,
 * while the remaining failures are logged and lead on to the file. A successful store write also
 * clears the file, so the two places do not drift apart.
 */
#include "desktop/auth/api_key_store.hpp"

#include <cerrno>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/log.hpp"
#include "core/platform/folders.hpp"
#include "core/utf8.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::auth {
namespace {

// Far above any key; a larger file is not a key file.
constexpr std::size_t kKeyFileCap = 64 * 1024;

std::unexpected<KeychainError> io_failure(const core::CoreError& error) {
  return std::unexpected(KeychainError::io(error.message()));
}

// io_cause() may be null; such an error does not count as a missing file and is reported.
bool is_missing_file(const core::CoreError& error) {
  const core::IoError* io = error.io_cause();
  return io != nullptr && io->code == std::errc::no_such_file_or_directory;
}

}  // namespace

ApiKeyStore::ApiKeyStore(std::shared_ptr<CredentialStore> store, ApiKeyStoreOptions options)
    : store_(std::move(store)), options_(std::move(options)) {
  // Calling an empty std::function would throw, so the default is filled in once here and
  // key_file_path() can call it unchecked.
  if (!options_.profile_dir) options_.profile_dir = core::platform::profile_dir;
}

std::expected<std::filesystem::path, KeychainError> ApiKeyStore::key_file_path() const {
  auto profile = options_.profile_dir();
  if (!profile) return std::unexpected(KeychainError::no_home());
  return *profile / ".vorn" / "key";
}

// Only a missing or blank file means "no key"; a failed read or invalid UTF-8 is an error. A file
// holding "abc" and a line break gives "abc".
StoredKey read_key_file(const std::filesystem::path& path) {
  // We write a plain file there; a link is not ours to follow.
  auto bytes = core::read_file_capped(path, kKeyFileCap, core::FinalLink::Refuse);
  if (!bytes) {
    if (is_missing_file(bytes.error())) return std::optional<std::string>();
    return io_failure(bytes.error());
  }
  // Checked before trimming, which works on Unicode white space and so needs valid text.
  if (auto fault = core::first_utf8_fault(*bytes)) {
    return std::unexpected(KeychainError::io("stream did not contain valid UTF-8: " + core::describe_utf8_fault(*fault)));
  }
  const std::string_view key = core::trim_unicode_whitespace(*bytes);
  if (key.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(key));
}

StoredKey ApiKeyStore::read_api_key(UnlockPrompt prompt) const {
  auto stored = store_->read(prompt);
  // A store that answers but holds no key is not a failure: the call goes on to the file without a
  // warning, as an earlier fallback write may have left the key there.
  if (stored && *stored) return std::move(*stored);
  if (!stored) {
    // Returned instead of trying the file, so that this failure is not hidden behind a key from
    // elsewhere.
    if (stored.error().kind == StoreFailure::Kind::Other) return std::unexpected(KeychainError::store(stored.error().text));
    log::warn(config::kKeychainLogTarget, "keyring unavailable for read — using ~/.vorn/key fallback",
              {{"error", stored.error().text}});
  }
  auto path = key_file_path();
  if (!path) return std::unexpected(path.error());
  return read_key_file(*path);
}

KeychainStatus ApiKeyStore::write_api_key(std::string_view key) const {
  auto written = store_->write(key);
  if (written) {
    // A copy left by an earlier fallback write would outlive its use and
    // would be served again, stale, whenever the store is unavailable.
    if (auto removed = remove_key_file(); !removed && removed.error().kind() == KeychainError::Kind::Io) {
      // Only logged, because the key itself is already in the store and the write has succeeded.
      log::warn(config::kKeychainLogTarget, "could not remove the ~/.vorn/key fallback after a keyring write",
                {{"error", removed.error().message()}});
    }
    return {};
  }
  if (written.error().kind == StoreFailure::Kind::Other) return std::unexpected(KeychainError::store(written.error().text));
  log::warn(config::kKeychainLogTarget, "keyring unavailable for write — using ~/.vorn/key fallback",
            {{"error", written.error().text}});
  // The file's result becomes the result of the call, so a write that only reached the file still
  // counts as success.
  return write_key_file(key);
}

KeychainStatus ApiKeyStore::delete_api_key() const {
  auto removed = store_->remove();
  if (!removed) {
    if (removed.error().kind == StoreFailure::Kind::Other) return std::unexpected(KeychainError::store(removed.error().text));
    log::warn(config::kKeychainLogTarget, "keyring unavailable for delete — clearing ~/.vorn/key fallback",
              {{"error", removed.error().text}});
  }
  // Reached after a successful removal from the store as well. Unlike in write_api_key(), a
  // failure here is returned, since the key could still be read from the file.
  return remove_key_file();
}

KeychainStatus ApiKeyStore::write_key_file(std::string_view key) const {
  auto path = key_file_path();
  if (!path) return std::unexpected(path.error());
  // The key lies in the file as plain text, so the folder (0700) and the file (0600) are for the
  // owner alone.
  if (auto made = core::create_folders(path->parent_path(), 0700); !made) return io_failure(made.error());
  core::AtomicWriteOptions options;
  options.new_file_mode = 0600;
  options.force_mode = true;
  if (auto written = core::replace_file_atomically(*path, key, options); !written) return io_failure(written.error());
  return {};
}

KeychainStatus ApiKeyStore::remove_key_file() const {
  auto path = key_file_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  // A file that is already gone counts as removed, so deleting twice gives the same answer.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(KeychainError::io(core::IoError::from_code(ec).text));
  }
  return {};
}

}  // namespace vorn::desktop::auth
