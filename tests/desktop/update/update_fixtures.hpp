#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::desktop::update::testing {

// A throw-away minisign key pair made by the minisign tool in `dir`.
struct SigningKey {
  std::filesystem::path dir;
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  // The public-key file in base64, as the build setting holds it.
  std::string public_key_base64;
};
SigningKey make_signing_key(const std::filesystem::path& dir);

// The signature file minisign writes for `data`: prehashed ("ED") by
// default, over the data itself ("Ed") when `legacy`; with minisign's own
// trusted comment unless one is given.
std::string minisign_sign(const SigningKey& key, std::string_view data, bool legacy,
                          std::string_view trusted_comment = {});

// The trusted comment of a package of `version` for `target` and this
// build's arch, as the updater wants it.
std::string release_comment(std::string_view version, std::string_view target = "linux");

// What `minisign -V` says of the data and signature file.
bool minisign_accepts(const SigningKey& key, std::string_view data, std::string_view signature_file);

// The signature file with its signature line's bytes changed by `edit`.
std::string edit_signature_bytes(std::string_view signature_file, const std::function<void(std::string& raw)>& edit);

// One entry of a test archive. `unix_mode` (type and permission bits) goes
// into the external attributes; none leaves libzip's default.
struct ZipEntry {
  std::string name;
  std::string bytes;
  std::optional<mode_t> unix_mode;
};
std::string make_zip(const std::vector<ZipEntry>& entries);

// Every entry's name and content, in archive order, read with libzip.
std::vector<std::pair<std::string, std::string>> read_zip(std::string_view zip_bytes);

// Each entry as the central directory records it.
struct ZipRecord {
  std::string name;
  unsigned method = 0;
  unsigned dos_time = 0;
  unsigned dos_date = 0;
  unsigned made_by_system = 0;
  unsigned external_attributes = 0;
};
std::vector<ZipRecord> read_central_directory(std::string_view zip_bytes);

}  // namespace vorn::desktop::update::testing
