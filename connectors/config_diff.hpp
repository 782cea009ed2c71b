#pragma once

#include <span>
#include <string>
#include <vector>

#include "connectors/connect_preview.hpp"
#include "ipc/config_diff_records.hpp"

namespace vorn::connectors {

// The line diff of each change of a preview, as the control API answers it,
// with every secret in its lines redacted as the support bundle and the logs
// redact it, `own_secrets` (the user's key) by value (the diff is taken
// first, so a changed key still shows as a changed line).
ipc::ConfigDiff config_diff(const std::string& tool, const std::vector<FileChange>& changes,
                            std::span<const std::string> own_secrets = {});

}  // namespace vorn::connectors
