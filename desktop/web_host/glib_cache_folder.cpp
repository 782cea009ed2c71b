/*
 * Points XDG_CACHE_HOME at the app's own folder just long enough for GLib to read it, then puts
 * the earlier value back.
 */
#include "desktop/web_host/glib_cache_folder.hpp"

#include <glib.h>

#include "core/platform/env.hpp"
#include "core/platform/folders.hpp"
#include "desktop/config/app_config.hpp"

namespace vorn::desktop::web_host {

void set_glib_cache_folder_to_our_own() {
  constexpr const char* kVariable = "XDG_CACHE_HOME";
  const auto cache = core::platform::cache_dir();
  if (!cache) return;
  const auto before = core::platform::env_var(kVariable);
  core::platform::put_env(kVariable, (*cache / config::kAppId / "web").string());
  (void)g_get_user_cache_dir();  // read now, kept by GLib
  // GLib keeps the path it has read, so restoring the variable does not undo the change.
  core::platform::put_env(kVariable, before);
}

}  // namespace vorn::desktop::web_host
