#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::update {

inline constexpr std::string_view kDesktopProgram = "vorn-desktop";
inline constexpr std::string_view kDaemonProgram = "vorn-daemon";
inline constexpr std::string_view kWebModule = "vorn-desktop-web.so";

// The three files an update package carries, which make up the install
// folder.
struct UpdateFiles {
  std::string desktop;
  std::string daemon;
  std::string web_module;
};

// One file of the install folder: its name, where an update keeps its bytes,
// and the mode it is installed with.
struct InstallFile {
  std::string_view name;
  std::string UpdateFiles::*bytes;
  mode_t mode;
};
inline constexpr InstallFile kInstallFiles[] = {
    {kDesktopProgram, &UpdateFiles::desktop, 0755},
    {kDaemonProgram, &UpdateFiles::daemon, 0755},
    {kWebModule, &UpdateFiles::web_module, 0644},
};

// The install file of that name; none for any other name.
const InstallFile* find_install_file(std::string_view name);

// Reads a verified package: a zip holding exactly three regular files,
// `vorn-desktop`, `vorn-daemon` and `vorn-desktop-web.so`, at its root. Any
// other entry, a missing one, a folder, a link, a repeated name or an entry
// that does not read back whole refuses the package.
std::expected<UpdateFiles, std::string> unpack_update_package(std::string_view zip_bytes);

}  // namespace vorn::desktop::update
