/*
 * Turns a key-store error's kind and detail into one message; the missing-home kind has fixed text
 * without detail.
 */
#include "desktop/auth/keychain_error.hpp"

namespace vorn::desktop::auth {

std::string KeychainError::message() const {
  switch (kind_) {
    case Kind::Store: return "keyring backend error: " + text_;
    case Kind::Io: return "io error on fallback store: " + text_;
    case Kind::NoHome: return "home directory could not be determined";
  }
  return text_;
}

}  // namespace vorn::desktop::auth
