/*
 * Builds the text of a desktop entry for the given program and passes it to write_menu_file, whose
 * result is returned unchanged.
 */
#include "desktop/shell/launcher_entry.hpp"

#include "core/platform/folders.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/shell/desktop_entry.hpp"

namespace vorn::desktop::shell {

std::expected<void, std::string> write_launcher_entry(const std::filesystem::path& program) {
  // Both the Exec value and the data folder are settled first, so a failure of either leaves no
  // file touched.
  auto exec = exec_value(program, "");
  if (!exec) return std::unexpected(exec.error());
  const auto data = core::platform::data_dir();
  if (!data) return std::unexpected("no home directory");
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(config::kProductName) + "\n";
  text += "Comment=Routes your AI coding tools' model requests through Vorn\n";
  text += "Icon=" + std::string(config::kIconName) + "\n";
  text += "Exec=" + *exec + "\n";
  text += "Terminal=false\n";
  text += "Categories=Development;\n";
  // Desktops match an open window to this entry by its window class.
  text += "StartupWMClass=" + std::string(config::kWindowClass) + "\n";
  return write_menu_file(*data / "applications" / "vorn-router.desktop", text);
}

}  // namespace vorn::desktop::shell
