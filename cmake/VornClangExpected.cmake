# libstdc++ 12 offers <expected> only when __cpp_concepts reports C++20's
# final level; clang 16 implements what <expected> relies on (conditionally
# trivial special members) but still reports the earlier level. With clang,
# the level is raised for every file where the probe needs it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(expected_probe "#include <expected>
#include <string>
int main() { std::expected<std::string, int> e = std::string(\"x\"); return e ? 0 : 1; }")
  check_cxx_source_compiles("${expected_probe}" VORN_HAS_EXPECTED)
  if(NOT VORN_HAS_EXPECTED)
    set(concepts_flags -D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined)
    string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${concepts_flags}")
    check_cxx_source_compiles("${expected_probe}" VORN_HAS_EXPECTED_WITH_CONCEPTS)
    if(NOT VORN_HAS_EXPECTED_WITH_CONCEPTS)
      message(FATAL_ERROR "this clang cannot compile std::expected with libstdc++; clang 16 or later is needed")
    endif()
    unset(CMAKE_REQUIRED_FLAGS)
    add_compile_options(${concepts_flags})
  endif()
endif()
