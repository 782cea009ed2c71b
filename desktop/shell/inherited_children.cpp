#include "desktop/shell/inherited_children.hpp"

#include <glib.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/platform/process_scan.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::shell {

void reap_inherited_children() {
  for (const pid_t pid : core::platform::child_processes(::getpid())) {
    // A watch of its own per pid leaves every later child to whoever waits
    // for it (GLib, the daemon launcher); a child already ended is reaped
    // at once.
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer) {
          log::debug(config::kAppLogTarget, "reaped a child left from before the restart", {{"pid", child}});
        },
        nullptr);
  }
}

}  // namespace vorn::desktop::shell
