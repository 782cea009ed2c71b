#include "desktop/shell/desktop_main.hpp"
#include "desktop/shell/inherited_children.hpp"
#include "desktop/shell/web_cache_folder.hpp"

int main(int argc, char** argv) {
  vorn::desktop::shell::give_web_processes_a_cache_folder();
  vorn::desktop::shell::reap_inherited_children();
  return vorn::desktop::shell::desktop_main(argc, argv);
}
