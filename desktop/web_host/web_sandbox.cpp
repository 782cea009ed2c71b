#include "desktop/web_host/web_sandbox.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/web_host/wayland_display.hpp"

namespace vorn::desktop::web_host {
namespace {

constexpr const char* kCannotStart = "the web processes' sandbox cannot start: ";
constexpr const char* kInstallHint = "install the packages bubblewrap and xdg-dbus-proxy";
constexpr const char* kNamespacesHint =
    "allow unprivileged user namespaces (sysctl user.max_user_namespaces above 0; on Debian also "
    "kernel.unprivileged_userns_clone=1)";

std::expected<void, std::string> runnable(const std::filesystem::path& tool) {
  if (g_file_test(tool.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return {};
  return std::unexpected(kCannotStart + tool.string() + " cannot be run; " + kInstallHint);
}

// The trial WebKit itself makes in a container: bubblewrap sets up every
// namespace around `true`.
std::expected<void, std::string> namespaces_work(const std::filesystem::path& bubblewrap) {
  const std::string program = bubblewrap.string();
  const char* argv[] = {program.c_str(), "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                        "--unshare-all", "true", nullptr};
  glib::Handle<char> complaint;
  glib::Handle<GError> error;
  int status = 0;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, complaint.out(), &status, error.out())) {
    return std::unexpected(kCannotStart + std::string(error->message) + "; " + kInstallHint);
  }
  if (g_spawn_check_wait_status(status, nullptr)) return {};
  // Its complaint's first line says which step failed.
  std::string said = complaint ? complaint.get() : "";
  said = said.substr(0, said.find('\n'));
  return std::unexpected(kCannotStart + (said.empty() ? program + " failed" : said) + "; " + kNamespacesHint);
}

}  // namespace

std::optional<std::string> wayland_display_in_use() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    return core::platform::env_var("WAYLAND_DISPLAY").value_or("wayland-0");
  }
#endif
  return std::nullopt;
}

std::expected<void, std::string> check_web_sandbox(const SandboxNeeds& needs) {
  if (needs.off_switch && *needs.off_switch != "0") {
    log::warn(config::kAppLogTarget, "web processes run without their sandbox: the user turned it off",
              {{"variable", kSandboxOffSwitch}});
    return {};
  }
  if (auto found = runnable(needs.bubblewrap); !found) return found;
  if (auto found = runnable(needs.dbus_proxy); !found) return found;
  if (auto started = namespaces_work(needs.bubblewrap); !started) return started;
  if (auto reached = wayland_display_for_web(needs.wayland_display, needs.runtime_dir); !reached) {
    return std::unexpected(reached.error());
  }
  return {};
}

}  // namespace vorn::desktop::web_host
