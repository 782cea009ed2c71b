// vorn-desktop-entries PROGRAM: writes the product mark into the user's icon
// theme and the application entry, launcher and vorn: link handler in one,
// for an installed vorn-desktop at PROGRAM, with the same code the desktop
// registers itself with at start-up. Run by scripts/install.
#include <cstdio>
#include <filesystem>

#include "desktop/launcher/launcher_icons.hpp"
#include "desktop/launcher/link_scheme.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !std::filesystem::path(argv[1]).is_absolute()) {
    std::fprintf(stderr, "usage: vorn-desktop-entries /absolute/path/of/vorn-desktop\n");
    return 2;
  }
  const std::filesystem::path program = argv[1];
  if (auto written = vorn::desktop::launcher::write_launcher_icons(); !written) {
    std::fprintf(stderr, "launcher icons: %s\n", written.error().c_str());
    return 1;
  }
  if (auto written = vorn::desktop::launcher::write_link_scheme(program); !written) {
    std::fprintf(stderr, "link scheme: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
