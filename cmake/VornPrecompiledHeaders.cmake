# Precompiled headers for the heavy third-party headers that nearly every file
# compiles again otherwise. Our own headers stay out, so editing one rebuilds
# only the files that include it.
#
# A target's set holds only headers of packages in its link closure, so the
# package's compile definitions (SPDLOG_FMT_EXTERNAL, FMT_SHARED, ...) are the
# same in the header and in the files; the one BOOST_ASIO_* setting comes with
# the Boost::boost target, so Asio sees the same configuration in every file. Targets with the same set
# reuse one precompiled header (REUSE_FROM) built by a small donor target.
# On by default with clang, whose precompiled headers take a test program's
# compile from about 17 to 10 CPU-seconds; off with g++ 12, where loading the
# large header, and the extra debug info it brings, costs nearly what the
# parsing saves. -DVORN_PCH=ON or OFF decides either way.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(VORN_PCH "Precompile heavy third-party headers" ON)
else()
  option(VORN_PCH "Precompile heavy third-party headers" OFF)
endif()
# A header precompiled with thread support is refused by a file built
# without it (GTK's flags bring -pthread to the desktop's files only), so
# every file is built with it.
if(VORN_PCH)
  add_compile_options(-pthread)
endif()

set(VORN_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <charconv> <chrono> <cstddef> <cstdint> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <span> <string>
  <string_view> <system_error> <thread> <utility> <variant> <vector>)

set(VORN_PCH_ASIO_HEADERS
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/detached.hpp> <boost/asio/dispatch.hpp> <boost/asio/io_context.hpp>
  <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp> <boost/asio/redirect_error.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp> <boost/asio/use_awaitable.hpp>
  <boost/beast/core/flat_buffer.hpp> <boost/beast/core/tcp_stream.hpp> <boost/beast/http.hpp>)

# Every target reachable through the link libraries of the given targets.
function(_vorn_link_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen OR NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      list(APPEND queue "${aliased}")
    endif()
    get_target_property(libs "${item}" INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND queue ${libs})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Picks the header set for a target from its dependencies and, for Asio, from
# whether its own files use it (Boost is linked for more than Asio). KIND is
# "library" or "test". Sets KEY (names the donor), HEADERS and PACKAGES.
function(_vorn_pch_set kind sources deps)
  _vorn_link_closure(closure ${deps})
  set(key "")
  set(headers ${VORN_PCH_STD_HEADERS})
  set(packages "")
  foreach(entry "fmt::fmt|fmt|<fmt/format.h>"
                "nlohmann_json::nlohmann_json|json|<nlohmann/json.hpp>"
                "spdlog::spdlog|spdlog|<spdlog/spdlog.h>")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 name)
    list(GET entry 2 header)
    if(package IN_LIST closure)
      list(APPEND key ${name})
      list(APPEND headers ${header})
      list(APPEND packages ${package})
    endif()
  endforeach()
  set(asio OFF)
  if("Boost::boost" IN_LIST closure OR "Boost::headers" IN_LIST closure)
    if(kind STREQUAL "test")
      set(asio ON)
    else()
      foreach(source ${sources})
        file(STRINGS "${source}" hits REGEX "#include <boost/(asio|beast)/" LIMIT_COUNT 1)
        if(hits)
          set(asio ON)
          break()
        endif()
      endforeach()
    endif()
  endif()
  if(asio)
    list(APPEND key asio)
    list(APPEND headers ${VORN_PCH_ASIO_HEADERS})
    list(APPEND packages Boost::boost)
  endif()
  if(kind STREQUAL "test")
    list(APPEND key gtest)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    list(APPEND packages GTest::gtest GTest::gmock)
  endif()
  list(JOIN key "_" key)
  set(KEY "${key}" PARENT_SCOPE)
  set(HEADERS "${headers}" PARENT_SCOPE)
  set(PACKAGES "${packages}" PARENT_SCOPE)
endfunction()

# Gives a target the precompiled header set that fits it, built once per set.
# SOURCES and the headers beside them are scanned for Asio; DEPS are the
# target's link dependencies.
function(vorn_precompile_headers target kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VORN_PCH)
    return()
  endif()
  if(ARG_SOURCES)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
    list(APPEND ARG_SOURCES ${headers})
  endif()
  _vorn_pch_set(${kind} "${ARG_SOURCES}" "${ARG_DEPS}")
  set(donor vorn_pch_${KEY})
  if(NOT TARGET ${donor})
    set(stub ${PROJECT_BINARY_DIR}/pch/${donor}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the precompiled header the others reuse.\n")
    add_library(${donor} OBJECT ${stub})
    target_link_libraries(${donor} PRIVATE ${PACKAGES})
    target_precompile_headers(${donor} PRIVATE ${HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()
