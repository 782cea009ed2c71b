/*
 * Draws random bytes from the platform, writes them as hex and replaces the token file with the
 * result. A new token is made on each call.
 */
#include "core/socket_token.hpp"

#include <array>

#include "core/atomic_file.hpp"
#include "core/hex.hpp"
#include "core/paths.hpp"
#include "core/platform/random.hpp"

namespace vorn::core {

std::string random_hex_token() {
  std::array<unsigned char, 32> bytes{};
  platform::fill_random(bytes);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::string> write_socket_token() {
  std::string token = random_hex_token();
  auto path = socket_token_path();
  if (!path) return fail(path.error());
  AtomicWriteOptions options;
  options.new_file_mode = 0600;
  options.force_mode = true;
  options.flush_data = false;
  options.no_parent_text = "socket-token path has no parent";
  // A failed write returns its error and drops the token, so the caller gets a token only after
  // the file was replaced.
  if (auto written = replace_file_atomically(*path, token, options); !written) return fail(written.error());
  return token;
}

}  // namespace vorn::core
