#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::update {

inline constexpr std::string_view kDesktopProgram = "vorn-desktop";
inline constexpr std::string_view kDaemonProgram = "vorn-daemon";

// The two programs an update package carries.
struct UpdatePrograms {
  std::string desktop;
  std::string daemon;
};

// Reads a verified package: a zip holding exactly two regular files,
// `vorn-desktop` and `vorn-daemon`, at its root. Any other entry, a folder, a
// link, a repeated name or an entry that does not read back whole refuses the
// package.
std::expected<UpdatePrograms, std::string> unpack_update_package(std::string_view zip_bytes);

}  // namespace vorn::desktop::update
