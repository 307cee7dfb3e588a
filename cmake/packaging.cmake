# Packages made with CPack from what cmake/install.cmake installs:
#   native build   -> a Debian package, <build>/packages/fenmar_<version>-1_<arch>.deb
#   Windows build  -> a zip, <build>/packages/fenmar-<version>-win64.zip
# `make package` makes both (mk/package.mk).
set(CPACK_PACKAGE_NAME fenmar)
set(CPACK_PACKAGE_VENDOR "The Fenmar developers")
set(CPACK_PACKAGE_CONTACT "Fenmar developers <fenmar-dev@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "daily check that expected files exist, with a report to mail")
set(CPACK_PACKAGE_DESCRIPTION
  "Fenmar checks once a day that the files named in a watch list exist, for
example the dated archives and logs that nightly jobs leave. It writes a
plain-text report with each file's size and change, or for how many days it
has been missing, and ends with exit code 1 when a file is missing, so a
scheduler can mail the report.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME fenmar-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # A Debian revision: the package's own changes are told apart from the
  # program's in changelog.Debian.gz (cmake/install.cmake).
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtime libraries the program links against.
  # adduser for the postinst, which makes the service's system account;
  # python3 for the monitoring scripts, whose libraries are recommended:
  # the program and its units work without them.
  find_program(FENMAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(FENMAR_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, python3")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, python3, libc6, libstdc++6, libgcc-s1")
  endif()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-nagiosplugin, python3-prometheus-client")
  # The maintainer scripts: the system account, and the units' life cycle
  # as debhelper writes it (deb-systemd-helper, deb-systemd-invoke); the
  # conffiles: the admin's settings, kept through an upgrade.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/conffiles
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  # One package of everything, the component "package" (the units and the
  # lintian overrides, cmake/install.cmake) included.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified package)

  # The program as Debian builds its packages: the hardening flags of
  # dpkg-buildflags (stack protector, fortified functions, format checks,
  # relro and bindnow; PIE is the compiler's default there), in the native
  # build, whose program the tests run and the package ships. Not in the
  # sanitizer builds: their runtimes do not mix with _FORTIFY_SOURCE. The
  # build type keeps its own optimisation, so -O2 and -g are left out.
  find_program(FENMAR_DPKG_BUILDFLAGS dpkg-buildflags)
  if(FENMAR_DPKG_BUILDFLAGS AND NOT FENMAR_SANITIZE AND NOT FENMAR_TSAN)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
          ${FENMAR_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
      set(FENMAR_DEB_${kind} ${flags})
    endforeach()
    foreach(target IN ITEMS fenmar_core fenmar_system fenmar)
      target_compile_options(${target} PRIVATE ${FENMAR_DEB_CPPFLAGS} ${FENMAR_DEB_CXXFLAGS})
    endforeach()
    target_link_options(fenmar PRIVATE ${FENMAR_DEB_LDFLAGS})
  endif()
endif()

include(CPack)
