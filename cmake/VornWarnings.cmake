# The warnings of our own code, as errors: the one place that sets them, for
# the product's build and the fuzz targets' alike. Third-party headers are
# system headers (/usr/include, and imported targets' folders go in with
# -isystem), whose warnings the compilers do not report, so -Werror judges
# only our code. -DVORN_WERROR=OFF keeps a build going on a compiler that
# warns about something new.
option(VORN_WERROR "Fail the build on a compiler warning in our code" ON)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A false positive of GCC 12: it gives a coroutine's frame the linkage of
  # the coroutine, so a local of lambda or anonymous-namespace type in a
  # coroutine reads to -Wsubobject-linkage as a class of the program holding
  # a type private to one file. The frame is private to its function. GCC
  # reports it only for code in an included file, which the unity build
  # makes of every source.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  # A false positive of GCC 12 at -O3 (GCC bugs 105329 and 105651): after
  # inlining, it takes the copy inside std::string's insert and assign for
  # an overlapping one, so `"text" + a_string` and `s = "x"` warn.
  add_compile_options(-Wno-restrict)
  # A false positive of GCC 12 in Asio's coroutines: a coroutine's frame is
  # made by Asio's own operator new and freed by its matching operator
  # delete; GCC inlines the new down to aligned_alloc but not the delete,
  # and takes the pair for a mismatch. Whether it is reported depends on the
  # inlining, so a file built on its own warns where the unity build did not.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*thread")
    # GCC warns that ThreadSanitizer does not model atomic_thread_fence at
    # every fence it instruments, wherever the code came from: here
    # Boost.Asio's fenced blocks, inlined into our handlers.
    add_compile_options(-Wno-tsan)
  endif()
endif()
if(VORN_WERROR)
  add_compile_options(-Werror)
endif()
