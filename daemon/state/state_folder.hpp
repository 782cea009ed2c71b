#pragma once

#include <filesystem>

namespace vorn::daemon {

// Makes the state folder (~/.vorn) the user's alone, at start: the folder
// 0700, and each file directly in it (history with its -wal and -shm,
// manifest, token, logs) 0600, when they are the user's; a folder or file
// left more open by an earlier version or by hand is closed again. A file of
// another account is left as it is, named in a WARN (the history refuses
// its own and says so itself).
void keep_state_folder_private(const std::filesystem::path& folder);

}  // namespace vorn::daemon
