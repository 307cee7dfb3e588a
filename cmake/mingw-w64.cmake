# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threads flavour); the programs built run under Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FENMAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FENMAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FENMAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FENMAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FENMAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest starts every test program (and CMake any try-run) through Wine.
find_program(FENMAR_WINE NAMES wine64 wine)
if(FENMAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FENMAR_WINE})
endif()
