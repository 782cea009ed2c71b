#pragma once

#include <string_view>

#include "connectors/connector.hpp"

// A first connect saves a provisional receipt, leading to the snapshots it
// has just taken, before any tool file changes (`prepare_backups`): a connect
// cut short at any point leaves either untouched files or a receipt, so no
// later connect can take a wired file for the user's original.
namespace vorn::connectors {

// The receipt of a first connect that has not completed: it has no hash.
InstallReceipt provisional_receipt(std::string_view id, const std::filesystem::path& config_path,
                                   const std::filesystem::path& backup_dir);
bool is_provisional(const InstallReceipt& receipt);

// After a failed connect whose files are back as they were: takes out the
// tool's receipt when it is provisional.
core::Status drop_provisional_receipt(std::string_view id, ManifestStore& store);

}  // namespace vorn::connectors
