#pragma once

namespace vorn::desktop::shell {

// WebKit lets its sandboxed web processes read and write GLib's user cache
// folder (g_get_user_cache_dir), which is the user's whole ~/.cache unless
// GLib read another. This makes it a folder of the desktop's own,
// <cache>/<app id>/web, for the rest of the process, while XDG_CACHE_HOME,
// which child processes and other libraries read, stays as it was. GLib
// reads the folder once: call first in main, before any thread is started.
// Without a home folder nothing changes.
void give_web_processes_a_cache_folder();

}  // namespace vorn::desktop::shell
