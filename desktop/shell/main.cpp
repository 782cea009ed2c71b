/*
 * Prepares the process before desktop_main; reaping comes first so that its scan precedes children
 * started there.
 */
#include "desktop/shell/desktop_main.hpp"
#include "desktop/shell/inherited_children.hpp"
#include "desktop/web_host/glib_cache_folder.hpp"

int main(int argc, char** argv) {
  vorn::desktop::web_host::set_glib_cache_folder_to_our_own();
  vorn::desktop::shell::reap_inherited_children();
  return vorn::desktop::shell::desktop_main(argc, argv);
}
