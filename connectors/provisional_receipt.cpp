/*
 * Represents an unfinished connect as a receipt with an empty managed hash, and takes such a
 * receipt out of the manifest again.
 */
#include "connectors/provisional_receipt.hpp"

#include "core/time_format.hpp"

namespace vorn::connectors {

InstallReceipt provisional_receipt(std::string_view id, const std::filesystem::path& config_path,
                                   const std::filesystem::path& backup_dir) {
  // No hash: the status of a tool with this receipt is never "routed".
  return InstallReceipt{std::string(id), "", config_path, backup_dir, "", core::utc_now()};
}

bool is_provisional(const InstallReceipt& receipt) { return receipt.managed_hash.empty(); }

// A missing receipt, or one with a hash, is left alone and counts as success; the manifest is
// saved only after an erase.
core::Status drop_provisional_receipt(std::string_view id, ManifestStore& store) {
  auto manifest = store.load();
  if (!manifest) return core::fail(manifest.error());
  const auto it = manifest->tools.find(std::string(id));
  if (it == manifest->tools.end() || !is_provisional(it->second)) return {};
  manifest->tools.erase(it);
  return store.save(*manifest);
}

}  // namespace vorn::connectors
