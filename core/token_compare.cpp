#include "core/token_compare.hpp"

#include <openssl/crypto.h>

namespace vorn::core {

bool tokens_equal(std::string_view presented, std::string_view expected) {
  if (presented.empty() || presented.size() != expected.size()) return false;
  // CRYPTO_memcmp visits every byte and cannot be turned into an early exit.
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace vorn::core
