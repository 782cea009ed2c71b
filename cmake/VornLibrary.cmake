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

# One GoogleTest executable per test folder, one ctest entry or SHARDS of
# them (see vorn_test_entries); all of them share one precompiled header
# unless NO_PCH.
function(vorn_test name)
  cmake_parse_arguments(ARG "NO_PCH" "SHARDS" "DEPS" ${ARGN})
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
  if(ARG_SHARDS)
    vorn_test_entries(${name} SHARDS ${ARG_SHARDS})
  else()
    vorn_test_entries(${name})
  endif()
endfunction()

# Gives ctest the cases of a GoogleTest program. By default one entry runs
# them all in one process, one after another: a process start (with the
# sanitizers' set-up and leak check) costs more than most cases, and
# GoogleTest names each failing case, with its output, in the entry's output.
# ctest runs the programs in parallel.
#   PER_CASE   each case its own entry and process, for cases that each need
#              a session of their own
#   SHARDS N   N entries, each running every Nth case (GoogleTest's shards):
#              for a program whose cases together take the longest of all,
#              so that it does not end the run alone
#   TIMEOUT S  seconds an entry may take (default 300 a case, 1500 a program)
#   PROPERTIES test properties of every entry (ENVIRONMENT, LABELS, ...)
function(vorn_test_entries target)
  cmake_parse_arguments(ARG "PER_CASE" "TIMEOUT;SHARDS" "PROPERTIES" ${ARGN})
  if(ARG_PER_CASE)
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 300)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}/${shard}
               COMMAND ${CMAKE_COMMAND} -E env GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard}
                       $<TARGET_FILE:${target}>)
      set_tests_properties(${target}/${shard} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
    endforeach()
    return()
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()
