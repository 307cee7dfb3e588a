# AddressSanitizer and UndefinedBehaviorSanitizer for every C++ target of
# the build (the "sanitize" preset). Any finding stops the program, so a
# test that provokes one fails. Helper programs in C (such as the static
# measuring floors of the benchmarks) are left as they are.
option(FENMAR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(FENMAR_SANITIZE)
  set(FENMAR_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${FENMAR_SANITIZE_FLAGS}>")
  add_link_options("$<$<LINK_LANGUAGE:CXX>:${FENMAR_SANITIZE_FLAGS}>")
  # g++ 12 sees uninitialized members in the sanitizer-instrumented inline
  # code of <regex> and <functional> where there are none; the normal build
  # keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>")
  endif()
endif()

# ThreadSanitizer (the "tsan" preset), on its own: it cannot be combined
# with AddressSanitizer. Its builds run the file lookups on worker threads
# even for the shortest list, so that every test exercises them.
option(FENMAR_TSAN "Build with ThreadSanitizer and the workers forced on" OFF)
if(FENMAR_TSAN)
  set(FENMAR_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${FENMAR_TSAN_FLAGS}>")
  add_link_options("$<$<LINK_LANGUAGE:CXX>:${FENMAR_TSAN_FLAGS}>")
  add_compile_definitions(FENMAR_FORCE_LOOKAHEAD)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>")
  endif()
endif()
