#include "desktop/client/socket_token_header.hpp"

#include <optional>
#include <string>

#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"

namespace vorn::desktop::client {
namespace {

constexpr std::size_t kTokenFileCap = 64 * 1024;

std::optional<std::string> read_token() {
  auto path = core::socket_token_path();
  if (!path) return std::nullopt;
  // The daemon writes a plain file. Anything else there (a FIFO, a folder, a
  // link) is skipped at once, and the next call looks again.
  auto text = core::read_file_capped(*path, kTokenFileCap, core::FinalLink::Refuse);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  const std::string_view token = core::trim_unicode_whitespace(*text);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

bool fits_header_value(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::expected<void, ipc::IpcError> attach_socket_token(core::CurlSlist& headers) {
  const auto token = read_token();
  if (!token) return {};
  if (!fits_header_value(*token)) {
    return std::unexpected(ipc::IpcError::internal("builder error: the socket token is not a valid header value"));
  }
  if (!core::append_line(headers, ("Authorization: Bearer " + *token).c_str())) {
    return std::unexpected(ipc::IpcError::internal("builder error: out of memory"));
  }
  return {};
}

}  // namespace vorn::desktop::client
