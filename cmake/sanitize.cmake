# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the
# build (the "sanitize" preset). Any finding stops the program, so a test
# that provokes one fails.
option(FENMAR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(FENMAR_SANITIZE)
  set(FENMAR_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${FENMAR_SANITIZE_FLAGS})
  add_link_options(${FENMAR_SANITIZE_FLAGS})
endif()
