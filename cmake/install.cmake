# Installation: `cmake --install <build dir> [--prefix DIR]`, and the file
# lists of the packages (cmake/packaging.cmake).
#
# On a POSIX system the usual places under the prefix:
#   bin/fenmar                         the program
#   share/man/man1/fenmar.1            the manual page
#   share/doc/fenmar/README.md         the README
#   share/doc/fenmar/fenmar.cfg        an example watch list
#   share/doc/fenmar/scheduling/       systemd units and a crontab line
# On Windows everything lies flat in one folder, the way a zip is unpacked:
#   fenmar.exe, fenmar.cfg, WINDOWS.txt, README.md, scheduling\
#
# Installing copies what has been built and builds nothing itself, so that a
# package needs the program only and not the test programs.
include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(FENMAR_SCHEDULING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/examples/scheduling)

if(WIN32)
  install(TARGETS fenmar RUNTIME DESTINATION .)
  install(FILES
    examples/fenmar.cfg
    packaging/WINDOWS.txt
    README.md
    DESTINATION .)
  install(FILES
    ${FENMAR_SCHEDULING_DIR}/fenmar-daily.cmd
    ${FENMAR_SCHEDULING_DIR}/fenmar-task.xml
    DESTINATION scheduling)
else()
  install(TARGETS fenmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/fenmar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md examples/fenmar.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES
    ${FENMAR_SCHEDULING_DIR}/fenmar.service
    ${FENMAR_SCHEDULING_DIR}/fenmar.timer
    ${FENMAR_SCHEDULING_DIR}/crontab
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/scheduling)
endif()
