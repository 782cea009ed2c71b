#include "desktop/shell/desktop_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/console_logging.hpp"
#include "core/platform/env.hpp"
#include "core/platform/thread_with_stack.hpp"
#include "desktop/assets/embedded_asset.hpp"
#include "desktop/auth/auth_flow.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/runtime/app_state.hpp"
#include "desktop/shell/activation_token.hpp"
#include "desktop/shell/desktop_app.hpp"
#include "desktop/shell/glib_log_route.hpp"
#include "desktop/shell/link_token_scrub.hpp"
#include "desktop/shell/window_class.hpp"
#include "desktop/web_host/wayland_display.hpp"

namespace vorn::desktop::shell {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The arguments as GLib gets them: copies, so a hand-over still forwards a
// link whose token is overwritten in argv itself.
struct ArgumentCopies {
  ArgumentCopies(int argc, char** argv) : texts(argv, argv + argc) {
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
  int count() const { return static_cast<int>(texts.size()); }

  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

void set_up_logging() {
  const auto settings = log::console_settings_from_env("vorn_desktop=info,warn", log::EmptyFilter::ErrorsOnly);
  // Installed once per process; a second install changes nothing.
  (void)log::install_console_logging(config::kAppLogTarget, settings);
  route_glib_log();
}

}  // namespace

int desktop_main(int argc, char** argv, StartupOptions options) {
  ArgumentCopies arguments(argc, argv);
  scrub_link_tokens(argc, argv);
  // GTK would otherwise probe GLX when it opens the display, loading the GL
  // drivers into a process that draws nothing with them.
  core::platform::set_env_default("GDK_GL", "disable");
  // Our views never composite with the GPU, so WebKit's renderer for that
  // is of no use; checking whether it can run makes a GL context on the
  // main loop while the web context is made (tens of milliseconds).
  core::platform::set_env_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  web_host::name_wayland_display_for_web();
  name_program();
  adopt_activation_token();
  set_up_logging();
  runtime::AppState state{client::IpcClient()};
  auth::AuthFlow flow;

  if (!options.build_context) options.build_context = [] { return build_app_context(assets::ui_assets()); };
  std::optional<std::expected<AppContext, std::string>> context;
  auto ran = core::platform::run_on_own_thread(kContextStack, "context", [&] { context = options.build_context(); });
  if (!ran) {
    report_fatal("start-up", "unable to create thread with 8MiB stack: " + ran.error().message());
    return kFatalExitCode;
  }
  if (!context || !*context) {
    report_fatal("start-up", "generated application context failed during creation: " +
                                 (context ? context->error() : std::string("no result")));
    return kFatalExitCode;
  }

  DesktopApp app(state, flow, **context);
  const int code = app.run(arguments.count(), arguments.pointers.data());
  // Tasks may still be running on the runner's detached workers (a tray
  // fetch, a page's call), holding references into the states above. The
  // exit handler has run; end here, before those states are destroyed.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace vorn::desktop::shell
