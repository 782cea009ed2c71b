#pragma once

#include <filesystem>

namespace vorn::core::platform {

// True when this process may make files in `folder`: it is a folder it may
// write into, or it is missing and the nearest folder above it that exists
// is such a folder (so it could be made). A file in the way, or a folder
// without the right, is false. Checked with the effective ids.
bool can_make_files_in(const std::filesystem::path& folder);

}  // namespace vorn::core::platform
