# toml++ as the program uses it: its declarations in every file that
# includes it (TOML_HEADER_ONLY=0) and its implementation compiled once, in
# connectors/formats/toml_library.cpp. Debian's shared libtomlplusplus, as
# pkg-config offers it (-DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1
# -ltomlplusplus), does not export the inline getters such as
# toml::table::as_table() const that an optimising compiler may still call
# by name, so a build at -O3 did not link against it.
find_path(TOMLPP_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(vorn_tomlplusplus INTERFACE)
target_include_directories(vorn_tomlplusplus SYSTEM INTERFACE ${TOMLPP_INCLUDE_DIR})
target_compile_definitions(vorn_tomlplusplus INTERFACE TOML_HEADER_ONLY=0)
