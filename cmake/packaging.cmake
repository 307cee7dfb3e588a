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
  # adduser for the postinst, which makes the service's system account.
  find_program(FENMAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(FENMAR_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libc6, libstdc++6, libgcc-s1")
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()

include(CPack)
