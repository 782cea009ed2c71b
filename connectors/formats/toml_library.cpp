// toml++'s implementation, compiled once for the whole program; every other
// file sees its declarations only (see cmake/VornToml.cmake for why it is
// not linked from the system's shared library). A translation unit of its
// own: in a unity batch, a file before it would have included toml++
// without its implementation.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
