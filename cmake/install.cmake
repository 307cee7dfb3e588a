# Installation: `cmake --install <build dir> [--prefix DIR]`, and the file
# lists of the packages (cmake/packaging.cmake).
#
# On a POSIX system the usual places under the prefix:
#   bin/fenmar                          the program
#   share/man/man1/fenmar.1.gz          the manual pages, with
#   check_fenmar.1.gz, fenmar-textfile.1.gz  those of the monitoring scripts
#   share/doc/fenmar/README.md          the README
#   share/doc/fenmar/fenmar.cfg         the README's first watch list
#   share/doc/fenmar/copyright          the licence (Debian's format)
#   share/doc/fenmar/changelog.Debian.gz
#   share/doc/fenmar/scheduling/        a crontab line
#   share/doc/fenmar/monitoring/        check_fenmar, fenmar-textfile,
#                                       fenmar_report.py, README, the JSON
#                                       report's schema and its samples
#   libexec/fenmar/                     check_fenmar and fenmar-textfile,
#                                       executable, and fenmar_report.py,
#                                       which both import from beside them
#   lib/nagios/plugins/check_fenmar     a link to libexec/fenmar/check_fenmar
# and, in the component "package" only, which the Debian package installs
# and a plain `cmake --install` leaves out (no system units in ~/.local):
#   /lib/systemd/system/fenmar.service, fenmar.timer, fenmar@.service,
#   fenmar@.timer                       with the prefix /usr (the package);
#                                       under any other prefix in
#                                       lib/systemd/system below it
#   /etc/default/fenmar                 the settings of the units, a
#                                       conffile (etc/default under any
#                                       other prefix)
#   share/lintian/overrides/fenmar      what lintian need not report
# On Windows everything lies flat in one folder, the way a zip is unpacked:
#   fenmar.exe, fenmar.cfg (a first list without PATH=), WINDOWS.txt,
#   README.md, LICENSE.txt (those four with CR LF), scheduling\
#
# Installing copies what has been built and builds nothing itself, so that a
# package needs the program only and not the test programs. The compressed
# and converted files are made at install time by cmake/package_files.cmake
# into <build dir>/package-files.
include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(FENMAR_SCHEDULING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/examples/scheduling)

set(FENMAR_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
set(FENMAR_MONITORING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/examples/monitoring)

if(WIN32)
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DOUTPUT_DIR=${FENMAR_PACKAGE_FILES} -DKIND=windows
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_files.cmake COMMAND_ERROR_IS_FATAL ANY)")
  install(TARGETS fenmar RUNTIME DESTINATION .)
  install(FILES
    ${FENMAR_PACKAGE_FILES}/fenmar.cfg
    ${FENMAR_PACKAGE_FILES}/WINDOWS.txt
    ${FENMAR_PACKAGE_FILES}/README.md
    ${FENMAR_PACKAGE_FILES}/LICENSE.txt
    DESTINATION .)
  install(FILES
    ${FENMAR_SCHEDULING_DIR}/fenmar-daily.cmd
    ${FENMAR_SCHEDULING_DIR}/fenmar-task.xml
    DESTINATION scheduling)
else()
  find_program(FENMAR_GZIP gzip)
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DOUTPUT_DIR=${FENMAR_PACKAGE_FILES} -DKIND=debian
      -DGZIP=${FENMAR_GZIP} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_files.cmake COMMAND_ERROR_IS_FATAL ANY)")
  install(TARGETS fenmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FENMAR_PACKAGE_FILES}/fenmar.1.gz ${FENMAR_PACKAGE_FILES}/check_fenmar.1.gz
    ${FENMAR_PACKAGE_FILES}/fenmar-textfile.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES
    README.md
    ${FENMAR_PACKAGE_FILES}/fenmar.cfg
    ${FENMAR_PACKAGE_FILES}/copyright
    ${FENMAR_PACKAGE_FILES}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${FENMAR_SCHEDULING_DIR}/crontab DESTINATION ${CMAKE_INSTALL_DOCDIR}/scheduling)
  # The scripts as documentation (mode 0644), and executable where they
  # run, with the module they share beside them.
  install(FILES
    ${FENMAR_MONITORING_DIR}/README.md
    ${FENMAR_MONITORING_DIR}/check_fenmar
    ${FENMAR_MONITORING_DIR}/fenmar-textfile
    ${FENMAR_MONITORING_DIR}/fenmar_report.py
    ${FENMAR_MONITORING_DIR}/fmreport.schema.json
    ${FENMAR_MONITORING_DIR}/fmreport.sample.jsonl
    ${FENMAR_MONITORING_DIR}/dry-run.sample.jsonl
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/monitoring)
  install(PROGRAMS ${FENMAR_MONITORING_DIR}/check_fenmar ${FENMAR_MONITORING_DIR}/fenmar-textfile
    DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/fenmar)
  install(FILES ${FENMAR_MONITORING_DIR}/fenmar_report.py DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/fenmar)
  # The plugin where monitoring systems look for plugins, as a relative link.
  install(CODE "
    set(fenmar_plugins \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/nagios/plugins\")
    file(RELATIVE_PATH fenmar_target \"\${CMAKE_INSTALL_PREFIX}/lib/nagios/plugins\"
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/fenmar/check_fenmar\")
    message(STATUS \"Installing: \${fenmar_plugins}/check_fenmar -> \${fenmar_target}\")
    file(MAKE_DIRECTORY \"\${fenmar_plugins}\")
    file(CREATE_LINK \"\${fenmar_target}\" \"\${fenmar_plugins}/check_fenmar\" SYMBOLIC)")

  # What belongs to the package alone (component "package", not installed
  # by a plain `cmake --install`): the units go where Debian's systemd looks
  # for a package's units, /lib/systemd/system, when the prefix is /usr;
  # installed, not enabled.
  install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME fenmar COMPONENT package EXCLUDE_FROM_ALL)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(fenmar_unit_dir /lib/systemd/system)
    else()
      set(fenmar_unit_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    endif()
    file(INSTALL DESTINATION \"\${fenmar_unit_dir}\" TYPE FILE FILES
      \"${FENMAR_SCHEDULING_DIR}/fenmar.service\" \"${FENMAR_SCHEDULING_DIR}/fenmar.timer\"
      \"${FENMAR_SCHEDULING_DIR}/fenmar@.service\" \"${FENMAR_SCHEDULING_DIR}/fenmar@.timer\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(fenmar_default_dir /etc/default)
    else()
      set(fenmar_default_dir \"\${CMAKE_INSTALL_PREFIX}/etc/default\")
    endif()
    file(INSTALL DESTINATION \"\${fenmar_default_dir}\" TYPE FILE
      FILES \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/default\" RENAME fenmar)"
    COMPONENT package EXCLUDE_FROM_ALL)
endif()
