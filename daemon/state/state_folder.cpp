#include "daemon/state/state_folder.hpp"

#include <system_error>

#include "core/log.hpp"
#include "core/platform/owned_path.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon {
namespace {

namespace fs = std::filesystem;

void warn_not_private(const fs::path& path, const core::CoreError& error) {
  log::warn(kLogTarget, "state file left with its mode",
            {{"path", core::display_path(path)}, {"error", error.message()}});
}

// The history's file and its companions: the history names them itself.
bool is_history_file(const fs::path& name) { return name.string().starts_with("history.db"); }

}  // namespace

void keep_state_folder_private(const fs::path& folder) {
  const core::platform::OwnedPath found = core::platform::inspect_path(folder);
  if (!found.exists || !found.folder) return;
  if (!found.own) {
    log::warn(kLogTarget, "the state folder belongs to another account; its files are left as they are",
              {{"path", core::display_path(folder)}, {"owner", found.owner}});
    return;
  }
  // The folder first: once it is the user's alone, no other account can put
  // another file in place of one checked below.
  if (auto closed = core::platform::set_own_mode(folder, 0700); !closed) {
    warn_not_private(folder, closed.error());
    return;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const core::platform::OwnedPath file = core::platform::inspect_path(entry.path());
    if (!file.regular_file) continue;
    if (!file.own) {
      if (!is_history_file(entry.path().filename())) {
        log::warn(kLogTarget, "a state file belongs to another account; it is left as it is",
                  {{"path", core::display_path(entry.path())}, {"owner", file.owner}});
      }
      continue;
    }
    if (auto closed = core::platform::set_own_mode(entry.path(), 0600); !closed) {
      warn_not_private(entry.path(), closed.error());
    }
  }
}

}  // namespace vorn::daemon
