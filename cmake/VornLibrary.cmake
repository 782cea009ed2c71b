include(${CMAKE_CURRENT_LIST_DIR}/VornPrecompiledHeaders.cmake)

# One static library per component folder; sources are picked up by glob so a
# new file needs no edit here. NO_PCH leaves out the precompiled headers (for
# a library built with flags of its own).
function(vorn_library name)
  cmake_parse_arguments(ARG "FLAT;NO_PCH" "" "DEPS" ${ARGN})
  if(ARG_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(NOT ARG_NO_PCH)
      vorn_precompile_headers(${name} library SOURCES ${sources} DEPS ${ARG_DEPS})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder, one ctest entry (see
# vorn_test_entries); all of them share one precompiled header unless NO_PCH.
# SHARDS and COST go to vorn_test_entries.
function(vorn_test name)
  cmake_parse_arguments(ARG "NO_PCH" "SHARDS;COST" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vorn_testkit GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VORN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    VORN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_NO_PCH)
    vorn_precompile_headers(${name} test DEPS ${ARG_DEPS} vorn_testkit GTest::gtest GTest::gmock)
  endif()
  vorn_test_entries(${name} SHARDS "${ARG_SHARDS}" COST "${ARG_COST}")
endfunction()

# Adds the ctest entries NAME that run a GoogleTest program by COMMAND, and
# sets OUT to their names. SHARDS N splits the program's cases between N
# entries by GoogleTest's own sharding (each case runs in exactly one of
# them), so a long program is not one long chain: NAME-1-of-N and so on.
# COST is the seconds the program takes on a loaded machine, shared among
# its entries: ctest starts the costliest entries first, so a long one does
# not start last and end the run alone (a fresh tree has no costs of its
# own yet; later runs use those ctest recorded).
function(vorn_gtest_entries out name)
  cmake_parse_arguments(ARG "" "SHARDS;COST" "COMMAND" ${ARGN})
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set(entries ${name})
  else()
    set(entries "")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(entry ${name}-${number}-of-${ARG_SHARDS})
      add_test(NAME ${entry} COMMAND ${ARG_COMMAND})
      set_tests_properties(${entry} PROPERTIES ENVIRONMENT_MODIFICATION
                           "GTEST_TOTAL_SHARDS=set:${ARG_SHARDS};GTEST_SHARD_INDEX=set:${index}")
      list(APPEND entries ${entry})
    endforeach()
  endif()
  if(ARG_COST)
    list(LENGTH entries count)
    math(EXPR cost "${ARG_COST} / ${count}")
    set_tests_properties(${entries} PROPERTIES COST ${cost})
  endif()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# Gives ctest the cases of a GoogleTest program. By default one entry runs
# them all in one process, one after another: a process start (with the
# sanitizers' set-up and leak check) costs more than most cases, and
# GoogleTest names each failing case, with its output, in the entry's output.
# ctest runs the programs in parallel.
#   PER_CASE   each case its own entry and process, for cases that each need
#              a session of their own
#   TIMEOUT S  seconds an entry may take (default 300 a case, 1500 a program)
#   PROPERTIES test properties of every entry (ENVIRONMENT, LABELS, ...)
#   SHARDS N   as vorn_gtest_entries, for a program's one entry
#   COST S     as vorn_gtest_entries; with PER_CASE the seconds of a case
function(vorn_test_entries target)
  cmake_parse_arguments(ARG "PER_CASE" "TIMEOUT;SHARDS;COST" "PROPERTIES" ${ARGN})
  if(ARG_PER_CASE)
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 300)
    endif()
    if(ARG_COST)
      list(APPEND ARG_PROPERTIES COST ${ARG_COST})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  vorn_gtest_entries(entries ${target} SHARDS "${ARG_SHARDS}" COST "${ARG_COST}" COMMAND ${target})
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()
