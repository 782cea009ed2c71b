#pragma once

#include <string>

namespace vorn::desktop::auth {

// The key store's error. Callers show `message()` after their own prefix
// ("keychain: ", "keychain write failed: ").
class KeychainError {
 public:
  enum class Kind { Store, Io, NoHome };

  // The credential store failed in a way other than being unavailable.
  static KeychainError store(std::string text) { return {Kind::Store, std::move(text)}; }
  // The fallback file could not be read, written or removed.
  static KeychainError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static KeychainError no_home() { return {Kind::NoHome, {}}; }

  Kind kind() const { return kind_; }
  // "keyring backend error: …", "io error on fallback store: …" or
  // "home directory could not be determined".
  std::string message() const;

 private:
  KeychainError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace vorn::desktop::auth
