#pragma once

#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// Asks where to save the bundle (offering "vorn-support-{UTC}.zip", in the
// Downloads folder when there is one), writes it there and answers its
// path, or null when the user cancelled. It holds the manifest (top-level
// `api_key` replaced), and the daemon's log tail, activity and a fresh
// diagnostics report where each request succeeds. Every secret is
// redacted in every entry (core/redactor.hpp), the user's key by value.
// The file is written atomically with mode 0600.
Answer export_support_bundle(const Services& services);

}  // namespace vorn::desktop::commands
