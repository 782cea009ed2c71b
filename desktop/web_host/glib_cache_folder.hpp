#pragma once

namespace vorn::desktop::web_host {

// Changes GLib's user cache folder (g_get_user_cache_dir) for the whole
// process to a folder of the desktop's own, <cache>/<app id>/web. WebKit
// lets its sandboxed web processes read and write that folder, which is the
// user's whole ~/.cache unless GLib read another. XDG_CACHE_HOME, which
// child processes and other libraries read, stays as it was. GLib reads the
// folder once: call first in main, before any thread is started. Without a
// home folder nothing changes.
void set_glib_cache_folder_to_our_own();

}  // namespace vorn::desktop::web_host
