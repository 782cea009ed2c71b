#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/assets/embedded_asset.hpp"

namespace vorn::desktop::assets {

// Read access to a sorted table of embedded assets.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  // Binary search by key; nullptr when absent.
  const EmbeddedAsset* find(std::string_view key) const;

  // The file's bytes. A stream that does not decompress to exactly its raw
  // size counts as absent and is logged at ERROR with the key.
  std::optional<std::string> read(const EmbeddedAsset& asset) const;

  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
};

}  // namespace vorn::desktop::assets
