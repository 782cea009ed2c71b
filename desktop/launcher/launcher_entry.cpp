#include "desktop/launcher/launcher_entry.hpp"

#include <system_error>

#include "core/file_read.hpp"
#include "core/platform/folders.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/launcher/desktop_entry.hpp"

namespace vorn::desktop::launcher {
namespace {

constexpr std::string_view kEarlierLauncher = "vorn-router.desktop";

// The launcher earlier versions wrote, with their own Exec line: fixed text,
// whatever the entry says today.
std::string earlier_launcher_text(std::string_view exec_line) {
  return "[Desktop Entry]\nType=Application\nName=Vorn Router\n"
         "Comment=Routes your AI coding tools' model requests through Vorn\nIcon=dev.vorn.Router\n" +
         std::string(exec_line) + "\nTerminal=false\nCategories=Development;\nStartupWMClass=vorn-router\n";
}

// The file goes only while it is a plain file holding exactly what an
// earlier version wrote: one the user edited, or made a link, is theirs.
std::expected<void, std::string> remove_earlier_launcher(const std::filesystem::path& applications) {
  const auto file = applications / kEarlierLauncher;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return {};
  auto held = core::read_file_capped(file, core::kStoreReadCap);
  if (!held) return {};
  const auto exec_at = held->find("\nExec=");
  if (exec_at == std::string::npos) return {};
  const auto exec_end = held->find('\n', exec_at + 1);
  if (exec_end == std::string::npos) return {};
  if (*held != earlier_launcher_text(std::string_view(*held).substr(exec_at + 1, exec_end - exec_at - 1))) return {};
  if (!std::filesystem::remove(file, ec) && ec) return std::unexpected(file.string() + ": " + ec.message());
  return {};
}

}  // namespace

std::string launcher_entry_text(std::string_view exec) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(config::kProductName) + "\n";
  text += "Comment=Routes your AI coding tools' model requests through Vorn\n";
  text += "Icon=" + std::string(config::kIconName) + "\n";
  text += "Exec=" + std::string(exec) + "\n";
  text += "Terminal=false\n";
  text += "Categories=Development;\n";
  text += "MimeType=x-scheme-handler/" + std::string(config::kLinkSchemes[0]) + ";\n";
  // The launcher then hands the program a startup id (an activation token
  // on Wayland), with which a later launch brings the window to the front.
  text += "StartupNotify=true\n";
  text += "StartupWMClass=" + std::string(config::kWindowClass) + "\n";
  return text;
}

std::expected<void, std::string> write_launcher_entry(const std::filesystem::path& program) {
  auto exec = exec_value(program, "%u");
  if (!exec) return std::unexpected(exec.error());
  const auto data = core::platform::data_dir();
  if (!data) return std::unexpected("no home directory");
  const auto applications = *data / "applications";
  if (auto written = write_menu_file(applications / (std::string(config::kAppId) + ".desktop"),
                                     launcher_entry_text(*exec));
      !written) {
    return written;
  }
  return remove_earlier_launcher(applications);
}

}  // namespace vorn::desktop::launcher
