#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connectors/connector.hpp"

namespace vorn::connectors {

// One tool file as it is now and as a connect would leave it.
struct FileChange {
  std::filesystem::path path;
  std::optional<std::string> before;  // nothing: the file is not there
  std::string after;
};

// What a connect would change, found by running the connector's own connect
// under a manifest::DryRunWrites: each tool file whose bytes would differ, in
// the order the connect writes them; no file, snapshot or receipt is written.
// The caller holds the store mutex, as for a connect. Fails as the connect
// would.
core::Result<std::vector<FileChange>> preview_connect(const Connector& connector, const ConnectContext& ctx,
                                                      ManifestStore& store);

}  // namespace vorn::connectors
