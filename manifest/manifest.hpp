#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/time_format.hpp"
#include "manifest/settings.hpp"

namespace vorn::manifest {

// One wired tool, as the connector that wired it recorded it.
struct InstallReceipt {
  std::string tool;
  std::string managed_hash;
  std::filesystem::path config_path;
  std::filesystem::path backup_dir;
  std::string proxy_base;
  core::UtcTime installed_at;
  // Every file the wiring changed (a connect changed, or an earlier connect
  // of the same wiring), as the set-up names them to the user. Written only
  // when there is one; a receipt of an earlier version has none.
  std::vector<std::filesystem::path> changed_files;

  bool operator==(const InstallReceipt&) const = default;
};

// The contents of manifest.json.
struct Manifest {
  std::uint32_t schema = 0;
  std::string api_key;
  std::map<std::string, InstallReceipt> tools;
  std::optional<core::UtcTime> updated_at;
  Settings settings;
  // Top-level members this version does not know (a later version's), kept
  // as read and written back after the known ones.
  std::map<std::string, nlohmann::json> other_members;

  bool operator==(const Manifest&) const = default;
};

inline constexpr std::uint32_t kCurrentSchema = 2;

// Strict decoding: duplicates and missing receipt fields refused, unknown
// top-level members kept aside, unknown receipt members skipped. Does not
// check the schema number.
core::Result<Manifest> decode_manifest(std::string_view bytes);

// Pretty JSON (two spaces), no final newline: the members in declaration
// order, the settings' in theirs, then the other members in byte order.
core::Result<std::string> encode_manifest(const Manifest& manifest);

// Reading rules of manifest.json: 8 MiB cap, a missing file is the empty
// manifest, a schema above 2 is refused.
core::Result<Manifest> read_manifest_file(const std::filesystem::path& path);

}  // namespace vorn::manifest
