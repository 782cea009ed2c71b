# Compiles files into a program.
#
# vorn_embed_assets(<target> DIR <dir> [NAME <function>])
#   Every file under <dir> becomes one brotli stream (quality 11, compressed at
#   build time) in a sorted constexpr table of {key, MIME type, bytes, raw
#   size}, keyed "/" + its path inside <dir>. `<function>()` (default
#   `embedded_assets`) in namespace vorn::desktop::assets answers the table.
#   A file whose extension has no MIME type here fails the build.
#
# vorn_embed_text(<target> FILE <file> HEADER <generated header> SYMBOL <qualified name>)
#   One text file as a `std::string_view` constant in a generated header.

find_program(VORN_BROTLI brotli REQUIRED)
set(VORN_EMBED_ASSETS_WRITER ${CMAKE_CURRENT_LIST_DIR}/EmbedAssetsWrite.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/AssetMimeType.cmake)

function(vorn_embed_assets target)
  cmake_parse_arguments(ARG "" "DIR;NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME embedded_assets)
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${ARG_DIR} ${ARG_DIR}/*)
  list(SORT files)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(manifest "")
  set(streams "")
  foreach(rel IN LISTS files)
    vorn_asset_mime_type("${rel}" mime)  # fails the configuration on an unknown extension
    set(stream ${out_dir}/${rel}.br)
    get_filename_component(stream_dir ${stream} DIRECTORY)
    add_custom_command(
      OUTPUT ${stream}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stream_dir}
      COMMAND ${VORN_BROTLI} -q 11 -f -o ${stream} ${ARG_DIR}/${rel}
      DEPENDS ${ARG_DIR}/${rel}
      COMMENT "brotli ${rel}"
      VERBATIM)
    list(APPEND streams ${stream})
    string(APPEND manifest "/${rel}|${ARG_DIR}/${rel}|${stream}\n")
  endforeach()
  file(WRITE ${out_dir}/manifest.txt.tmp "${manifest}")
  file(COPY_FILE ${out_dir}/manifest.txt.tmp ${out_dir}/manifest.txt ONLY_IF_DIFFERENT)
  set(source ${out_dir}/${ARG_NAME}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${out_dir}/manifest.txt -DOUT=${source} -DNAME=${ARG_NAME}
            -P ${VORN_EMBED_ASSETS_WRITER}
    DEPENDS ${streams} ${out_dir}/manifest.txt ${VORN_EMBED_ASSETS_WRITER} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/AssetMimeType.cmake
    COMMENT "asset table ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()

function(vorn_embed_text target)
  cmake_parse_arguments(ARG "" "FILE;HEADER;SYMBOL" "" ${ARGN})
  file(READ ${ARG_FILE} text)
  string(FIND "${text}" ")vorn_embed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${ARG_FILE} holds the raw-string delimiter of the embedding")
  endif()
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${ARG_SYMBOL}")
  set(ns ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(header ${PROJECT_BINARY_DIR}/generated/${ARG_HEADER})
  file(WRITE ${header}.tmp "#pragma once\n\n#include <string_view>\n\n// Generated from ${ARG_FILE}.\n"
       "namespace ${ns} {\ninline constexpr std::string_view ${name} = R\"vorn_embed(")
  file(APPEND ${header}.tmp "${text}")
  file(APPEND ${header}.tmp ")vorn_embed\";\n}  // namespace ${ns}\n")
  file(COPY_FILE ${header}.tmp ${header} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILE})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()
