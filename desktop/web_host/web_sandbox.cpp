#include "desktop/web_host/web_sandbox.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <chrono>

#include "core/log.hpp"
#include "core/platform/unique_fd.hpp"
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

// The first line of what a failed tool said, or "" when it said nothing.
std::string first_line_of(GSubprocess* process) {
  GInputStream* said = g_subprocess_get_stderr_pipe(process);
  std::string text(1024, '\0');
  gsize read = 0;
  g_input_stream_read_all(said, text.data(), text.size(), &read, nullptr, nullptr);
  text.resize(read);
  return text.substr(0, text.find('\n'));
}

// The trial of the D-Bus proxy WebKit starts beside each web process, and
// without which it ends the program: started in bubblewrap as WebKit starts
// it, it must say on its --fd that it is ready.
std::expected<void, std::string> dbus_proxy_starts(const std::filesystem::path& bubblewrap,
                                                   const std::filesystem::path& proxy,
                                                   const std::optional<std::string>& bus) {
  using namespace std::chrono_literals;
  constexpr auto kReadyLimit = 20s;
  const std::string program = proxy.string();
  const auto failed = [&](const std::string& why) {
    return std::unexpected(kCannotStart + program + " did not start: " + why + "; " + kInstallHint);
  };
  glib::Handle<GError> error;
  const glib::Handle<char> folder = glib::adopt(g_dir_make_tmp("vorn-dbus-proxy-XXXXXX", error.out()));
  if (!folder) return failed(error->message);
  const std::string socket = std::string(folder.get()) + "/bus";
  int ready[2];
  if (!g_unix_open_pipe(ready, FD_CLOEXEC, error.out())) {
    g_rmdir(folder.get());
    return failed(error->message);
  }
  const core::platform::UniqueFd waiting(ready[0]);
  auto launcher = glib::adopt(g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_take_fd(launcher.get(), ready[1], 3);
  const std::string address = bus.value_or("unix:path=/dev/null");
  const std::string sandbox = bubblewrap.string();
  const char* argv[] = {sandbox.c_str(), "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-all",
                        "--die-with-parent", "--bind", folder.get(), folder.get(), "--", program.c_str(), "--fd=3",
                        address.c_str(), socket.c_str(), nullptr};
  auto process = glib::adopt(g_subprocess_launcher_spawnv(launcher.get(), argv, error.out()));
  // Our copy of the write end goes, so a proxy that ends is seen at once.
  g_subprocess_launcher_close(launcher.get());
  std::expected<void, std::string> outcome;
  if (!process) {
    outcome = failed(error->message);
  } else {
    pollfd said{waiting.get(), POLLIN, 0};
    char byte = 0;
    const bool is_ready =
        ::poll(&said, 1, static_cast<int>(std::chrono::milliseconds(kReadyLimit).count())) == 1 &&
        ::read(waiting.get(), &byte, 1) == 1;
    // A proxy that failed ends on its own (bubblewrap after it); a ready
    // one stops when its --fd closes, and goes now.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!is_ready && g_subprocess_get_identifier(process.get()) != nullptr &&
           std::chrono::steady_clock::now() < deadline) {
      g_usleep(10'000);
    }
    g_subprocess_force_exit(process.get());
    g_subprocess_wait(process.get(), nullptr, nullptr);
    if (!is_ready) {
      const std::string line = first_line_of(process.get());
      if (!line.empty()) {
        outcome = failed(line);
      } else if (g_subprocess_get_if_exited(process.get())) {
        outcome = failed("it exited with status " + std::to_string(g_subprocess_get_exit_status(process.get())));
      } else {
        outcome = failed("it did not say it was ready within " + std::to_string(kReadyLimit.count()) + " s");
      }
    }
  }
  g_unlink(socket.c_str());
  g_rmdir(folder.get());
  return outcome;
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
  // The proxy starts in bubblewrap, so its trial is the namespaces' trial
  // as well; only when it fails is the bare one made, to say which it was.
  if (auto started = dbus_proxy_starts(needs.bubblewrap, needs.dbus_proxy, needs.session_bus); !started) {
    if (auto isolated = namespaces_work(needs.bubblewrap); !isolated) return isolated;
    return started;
  }
  if (auto reached = wayland_display_for_web(needs.wayland_display, needs.runtime_dir); !reached) {
    return std::unexpected(reached.error());
  }
  return {};
}

}  // namespace vorn::desktop::web_host
