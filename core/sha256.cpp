/*
 * Hands the bytes to OpenSSL's one-shot hash, which writes its result straight into the returned
 * array.
 */
#include "core/sha256.hpp"

#include <openssl/sha.h>

namespace vorn::core {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

}  // namespace vorn::core
