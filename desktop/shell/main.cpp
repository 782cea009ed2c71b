#include "desktop/shell/desktop_main.hpp"
#include "desktop/shell/inherited_children.hpp"

int main(int argc, char** argv) {
  vorn::desktop::shell::reap_inherited_children();
  return vorn::desktop::shell::desktop_main(argc, argv);
}
