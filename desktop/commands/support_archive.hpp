#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace vorn::desktop::commands {

// One file of the support bundle: its name at the archive's root and its
// content.
struct ArchiveEntry {
  std::string name;
  std::string content;
};

// The bundle's zip, built in memory: the entries in order, each Deflate at
// level 6, dated 1980-01-01 00:00, Unix mode 0644, no comment. The error is
// "zip start_file: …" (an entry could not be added), "zip write: …" (its
// content could not be taken) or "zip finish: …" (the archive could not be
// closed).
std::expected<std::string, std::string> build_support_archive(const std::vector<ArchiveEntry>& entries);

}  // namespace vorn::desktop::commands
