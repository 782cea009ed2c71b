#include "desktop/shell/desktop_main.hpp"

int main(int argc, char** argv) { return vorn::desktop::shell::desktop_main(argc, argv); }
