/*
 * Finds embedded files by key and unpacks them from brotli. The search needs the table sorted by
 * key, and read() decompresses anew on each call, since nothing is cached.
 */
#include "desktop/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::assets {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::ranges::lower_bound(entries_, key, {}, &EmbeddedAsset::key);
  // lower_bound stops at the first key not less than the one sought, which may be a different key.
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetTable::read(const EmbeddedAsset& asset) const {
  // One byte more than expected, so a stream that is too long shows as a mismatch.
  std::string bytes(asset.raw_size + 1, '\0');
  std::size_t size = bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.raw_size) {
    log::error(config::kAssetsLogTarget, "embedded asset does not decompress", {{"key", asset.key}});
    return std::nullopt;
  }
  // Cuts off the spare byte.
  bytes.resize(size);
  return bytes;
}

}  // namespace vorn::desktop::assets
